#!/usr/bin/python3
"""The package as installed on this machine (apt install ./tavrin_*.deb): the desktop resolves tavrin: URLs to the
packaged handler, the session bus starts the installed Tavrin from the packaged activation file for `tavrinctl arm`
and for a tavrin://arm URL, and tavrinctl talks to it. logind and UPower are python-dbusmock's on a private system
bus; the session bus is a dbus-daemon of its own with the standard service folders, so it reads the packaged one.
Run by hand once the package is installed; the suite itself never installs into the system.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import dbus
import dbusmock

APP = "/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin"
CTL = "/usr/bin/tavrinctl"
SERVICE = "com.velmar.Tavrin1"
MANAGER = "org.freedesktop.login1.Manager"


def wait_until(predicate, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class InstalledPackage(dbusmock.DBusTestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tavrin-installed-")
        self.home = os.path.join(self.top, "a home's & more|here")
        os.makedirs(self.home)
        self.saved_env = dict(os.environ)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "DISPLAY",
                    "WAYLAND_DISPLAY"):
            os.environ.pop(key, None)
        os.environ.update({"HOME": self.home, "XDG_RUNTIME_DIR": self.top})
        self.start_system_bus()
        self.system = self.get_dbus(system_bus=True)
        self.processes = []
        logind_process, logind = self.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL,
                                                             system_bus=True)
        logind.AddProperty(MANAGER, "LidClosed", dbus.Boolean(False))
        logind.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "tester", True)
        upower_process, _ = self.spawn_server_template("upower", {"OnBattery": False}, stdout=subprocess.DEVNULL,
                                                       system_bus=True)
        self.processes += [logind_process, upower_process]
        session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    "--address=unix:path=" + os.path.join(self.top, "session")],
                                   stdout=subprocess.PIPE, text=True)
        self.processes.append(session)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.stdout.readline().strip()
        self.session = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.bus = dbus.Interface(self.session.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                  "org.freedesktop.DBus")
        self.bus.UpdateActivationEnvironment({
            "QT_QPA_PLATFORM": "offscreen", "XDG_SESSION_ID": "c1",
            "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"]})

    def tearDown(self):
        pid = self.app_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
            wait_until(lambda: not self.session.name_has_owner(SERVICE))
        for p in reversed(self.processes):
            p.terminate()
            p.wait()
        self.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)
        dbusmock.DBusTestCase.system_bus_pid = None
        os.environ.clear()
        os.environ.update(self.saved_env)
        shutil.rmtree(self.top, ignore_errors=True)

    def app_pid(self):
        try:
            return int(self.bus.GetConnectionUnixProcessID(SERVICE))
        except dbus.exceptions.DBusException:
            return 0

    def ctl(self, *arguments):
        return subprocess.run([CTL, *arguments], capture_output=True, text=True, timeout=60)

    def ours(self):
        manager = dbus.Interface(self.system.get_object("org.freedesktop.login1", "/org/freedesktop/login1"), MANAGER)
        return sorted(str(i[0]) for i in manager.ListInhibitors() if str(i[1]) == "Tavrin")

    def log_text(self):
        try:
            with open(os.path.join(self.home, ".local", "share", "Tavrin", "diagnostics.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_the_desktop_finds_the_packaged_url_handler(self):
        said = subprocess.run(["gio", "mime", "x-scheme-handler/tavrin"], capture_output=True, text=True).stdout
        self.assertIn("Default application for “x-scheme-handler/tavrin”: com.velmar.tavrin-url.desktop", said)
        default = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/tavrin"], capture_output=True,
                                 text=True).stdout.strip()
        self.assertEqual(default, "com.velmar.tavrin-url.desktop")

    def test_tavrinctl_starts_the_installed_tavrin_and_talks_to_it(self):
        status = self.ctl("status")
        self.assertEqual((status.returncode, status.stdout), (3, "Tavrin is not running.\n"))
        arm = self.ctl("arm")
        self.assertEqual((arm.returncode, arm.stdout, arm.stderr), (0, "Tavrin armed.\n", ""), self.log_text())
        self.assertEqual(os.readlink("/proc/%d/exe" % self.app_pid()), APP)
        self.assertEqual(self.ours(), ["handle-lid-switch", "idle:sleep"])
        self.assertEqual(self.ctl("status", "--quiet").returncode, 0)
        disarm = self.ctl("disarm")
        self.assertEqual((disarm.returncode, disarm.stdout), (0, "Tavrin disarmed.\n"))
        self.assertEqual(self.ours(), [])
        # Without a user manager on this bus the watchdog runs from an autostart entry the application wrote.
        agent = os.path.join(self.home, ".config", "autostart", "com.velmar.tavrin.agent.desktop")
        if os.path.exists(agent):
            subprocess.run(["desktop-file-validate", agent], check=True)
        print("\nversion:", self.ctl("--version").stdout.strip(), "\nlog:\n" + self.log_text())

    def test_a_tavrin_url_starts_the_installed_tavrin_and_arms_it(self):
        subprocess.run(["gio", "open", "tavrin://arm"], check=True, timeout=60)
        self.assertTrue(wait_until(lambda: self.ours() == ["handle-lid-switch", "idle:sleep"]), self.log_text())
        self.assertEqual(os.readlink("/proc/%d/exe" % self.app_pid()), APP)
        self.assertEqual(self.ctl("status").stdout, "Tavrin is armed.\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
