#!/usr/bin/python3
"""The Linux application on a desktop: under a private Xvfb (no tray) the global shortcut is grabbed and toggles the
arm state when xdotool presses it; in a Wayland session the gesture and the shortcut say why they are off.

Uses the buses and mocks of linux_backend_test (python-dbusmock's logind, UPower and notification daemon); run by
CTest with TAVRIN_APP set to the application's executable.
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_backend_test as harness  # noqa: E402

wait_until = harness.wait_until


def start_xvfb():
    """(process, ":N") of a private Xvfb on a display number it picked among the free ones."""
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
    return process, ":" + number.decode().strip()


class LinuxDesktopTest(harness.LinuxBackEndTest):
    def setUp(self):
        super().setUp()
        self.xvfb = None

    def tearDown(self):
        super().tearDown()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.display}, check=True)

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs Xvfb and xdotool")
    def test_the_shortcut_toggles_the_arm_state_under_x11(self):
        self.xvfb, self.display = start_xvfb()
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
        self.launch(preferences={"armWithShortcut": "true"},
                    env_extra={"WAYLAND_DISPLAY": "wayland-tavrin-test", "XDG_SESSION_TYPE": "wayland"})
        self.assertTrue(wait_until(lambda: self.logged("gesture: a Wayland session shares no keyboard state")),
                        self.log_text())
        self.assertTrue(wait_until(lambda: self.logged("hotkey: a Wayland session")), self.log_text())
        # Arming by the other ways still works.
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))


def load_tests(loader, standard_tests, pattern):
    # Only this file's tests: the harness's own run from linux_backend_test.py.
    names = sorted(name for name in LinuxDesktopTest.__dict__ if name.startswith("test_"))
    return unittest.TestSuite(LinuxDesktopTest(name) for name in names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
