#!/usr/bin/python3
"""The Linux application on a desktop: under a private Xvfb (no tray) the global shortcut is grabbed and toggles the
arm state when xdotool presses it; a StatusNotifierItem host (a mock watcher) gets the icon and its clicks reach the
application; in a Wayland session the shortcut goes through the desktop portal (a mock) or says why it is off, and
the gesture says why it is off.

Uses the buses and mocks of linux_backend_test (python-dbusmock's logind, UPower and notification daemon); run by
CTest with TAVRIN_APP set to the application's executable.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_backend_test as harness  # noqa: E402

wait_until = harness.wait_until

SCREENSHOTS = os.environ.get("TAVRIN_SCREENSHOTS", tempfile.gettempdir())


def save_argb(path, width, height, argb):
    """A StatusNotifierItem pixmap (ARGB32, network byte order) as a PNG, through ImageMagick."""
    rgba = bytearray()
    for i in range(0, len(argb), 4):
        rgba += argb[i + 1:i + 4] + argb[i:i + 1]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgba:-", path], input=bytes(rgba),
                   check=True)


def start_xvfb(test):
    """":N" of a private Xvfb on a display number it picked among the free ones, stopped when the test ends."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
                                "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        process.kill()
        process.wait()
        raise RuntimeError("Xvfb did not start")

    def stop():
        process.terminate()
        process.wait()
    test.addCleanup(stop)
    return ":" + number.decode().strip()


class LinuxDesktopTest(harness.LinuxBackEndTest):
    WAYLAND = {"WAYLAND_DISPLAY": "wayland-tavrin-test", "XDG_SESSION_TYPE": "wayland"}

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.display}, check=True)

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs Xvfb and xdotool")
    def test_the_shortcut_toggles_the_arm_state_under_x11(self):
        self.display = start_xvfb(self)
        self.launch(preferences={"armWithShortcut": "true", "onboardingCompleted": "true"},
                    env_extra={"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb"})
        self.assertTrue(wait_until(lambda: self.logged("status: no system tray")), self.log_text())
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))
        self.assertEqual(self.ours(), self.ARMED)
        self.xdotool("key", "ctrl+alt+super+l")
        self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        # With NumLock on the same grab holds.
        self.xdotool("key", "Num_Lock")
        self.xdotool("key", "ctrl+alt+super+l")
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())
        self.assertFalse(self.logged("hotkey registration FAILED"), self.log_text())
        # The back end said why there is no gesture (no hinge sensor here), not the Mac's reason.
        self.assertTrue(self.logged("gesture: no hinge angle sensor in"), self.log_text())
        self.assertFalse(self.logged("unavailable on this Mac"), self.log_text())

    def test_a_wayland_session_says_why_the_gesture_and_shortcut_are_off(self):
        self.launch(preferences={"armWithShortcut": "true"}, env_extra=self.WAYLAND)
        self.assertTrue(wait_until(lambda: self.logged("gesture: a Wayland session shares no keyboard state")),
                        self.log_text())
        self.assertTrue(wait_until(lambda: self.logged("hotkey: a Wayland session and the desktop portal offers no "
                                                       "global shortcuts")), self.log_text())
        # Arming by the other ways still works.
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))

    def start_portal(self):
        portal = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "portal_mock.py")],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(portal)
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        return self.session.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")

    def test_under_wayland_the_portal_binds_the_shortcut_and_its_press_toggles(self):
        portal = self.start_portal()
        control = "com.velmar.tavrin.test.Portal"
        self.launch(preferences={"armWithShortcut": "true"}, env_extra=self.WAYLAND)
        self.assertTrue(wait_until(lambda: self.logged("hotkey: the desktop bound the shortcut")), self.log_text())
        bound = [tuple(str(f) for f in b) for b in portal.Bound(dbus_interface=control)]
        self.assertEqual(len(bound), 1, bound)
        self.assertEqual(bound[0][2], "CTRL+ALT+LOGO+l")
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))
        self.assertTrue(portal.Activate(bound[0][1], dbus_interface=control))
        self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        # A second press arms again.
        self.assertTrue(portal.Activate(bound[0][1], dbus_interface=control))
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())

    def test_a_portal_that_refuses_the_shortcut_is_logged(self):
        portal = self.start_portal()
        portal.Refuse(True, dbus_interface="com.velmar.tavrin.test.Portal")
        self.launch(preferences={"armWithShortcut": "true"}, env_extra=self.WAYLAND)
        self.assertTrue(wait_until(lambda: self.logged("hotkey: the desktop refused the shortcut (response 1)")),
                        self.log_text())
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("import"), "needs Xvfb and ImageMagick")
    def test_a_status_notifier_host_shows_the_icon_and_its_clicks_reach_the_application(self):
        # A desktop's tray as a StatusNotifierWatcher on the session bus; Qt then offers the icon as an item on it.
        watcher_mock = self.start_tray()
        self.display = start_xvfb(self)
        self.launch(preferences={"onboardingCompleted": "true"},
                    env_extra={"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb"})
        self.assertTrue(wait_until(lambda: watcher_mock.GetMethodCalls("RegisterStatusNotifierItem")),
                        self.log_text())
        service = str(watcher_mock.GetMethodCalls("RegisterStatusNotifierItem")[0][1][0])
        item = self.session.get_object(service, "/StatusNotifierItem")
        properties = dbus.Interface(item, "org.freedesktop.DBus.Properties")
        sni = dbus.Interface(item, "org.kde.StatusNotifierItem")
        self.assertFalse(self.logged("status: no system tray"), self.log_text())

        def icon():
            pixmaps = properties.Get("org.kde.StatusNotifierItem", "IconPixmap")
            return max(((int(w), int(h), bytes(data)) for w, h, data in pixmaps), default=(0, 0, b""))

        def tooltip():
            return str(properties.Get("org.kde.StatusNotifierItem", "ToolTip")[2])

        self.assertTrue(wait_until(lambda: tooltip() == "Tavrin not armed"), tooltip())
        width, height, argb = icon()
        self.assertGreater(width * height, 0)
        # The disarmed template icon is drawn light for a dark panel: its visible pixels are near white.
        visible = [argb[i:i + 4] for i in range(0, len(argb), 4) if argb[i] > 128]
        self.assertTrue(visible)
        self.assertTrue(all(min(p[1:]) > 200 for p in visible), visible[:4])
        save_argb(os.path.join(SCREENSHOTS, "linux-tray-icon-disarmed.png"), width, height, argb)

        # A right click (the host's ContextMenu) toggles the arm state; the icon turns to the armed one.
        sni.ContextMenu(dbus.Int32(10), dbus.Int32(10))
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())
        self.assertTrue(wait_until(lambda: tooltip() == "Tavrin armed"), tooltip())
        self.assertTrue(self.logged("status: right-click (local monitor"), self.log_text())
        width, height, argb = icon()
        save_argb(os.path.join(SCREENSHOTS, "linux-tray-icon-armed.png"), width, height, argb)

        # A left click (Activate) opens the status menu; its picture is taken from the X server.
        sni.Activate(dbus.Int32(600), dbus.Int32(10))
        self.assertTrue(wait_until(lambda: self.logged("status: menu (native mouse-down")), self.log_text())
        time.sleep(0.5)
        picture = os.path.join(SCREENSHOTS, "linux-tray-menu.png")
        subprocess.run(["import", "-display", self.display, "-window", "root", picture], check=True)
        self.assertGreater(os.path.getsize(picture), 0)


def load_tests(loader, standard_tests, pattern):
    # Only this file's tests: the harness's own run from linux_backend_test.py.
    names = sorted(name for name in LinuxDesktopTest.__dict__ if name.startswith("test_"))
    return unittest.TestSuite(LinuxDesktopTest(name) for name in names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
