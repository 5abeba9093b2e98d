#!/usr/bin/python3
"""Tavrin started by the session bus: with no Tavrin running, `tavrinctl arm` and a tavrin://arm URL opened through
the desktop (gio open, the URL handler, tavrinctl) each start it through D-Bus activation and arm it; tavrinctl's
exit statuses; the Armed property changing with PropertiesChanged.

Private system and session buses (python-dbusmock's logind, UPower and notification daemon, and the user manager of
systemd_user_mock.py). The activation file and the URL handler are written by tavrin-desktop-files for a copy of
the application reached through a path with a space, a quote and "&".
Run by CTest with TAVRIN_APP, TAVRINCTL and TAVRIN_DESKTOP_FILES set.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import sys

# A missing tool skips the test (status 77) and says which; scripts/bootstrap installs them all.
for tool in ("dbus-daemon", "dbus-monitor", "gio", "update-desktop-database"):
    if shutil.which(tool) is None:
        print("SKIP: %s is missing (scripts/bootstrap installs it)" % tool)
        sys.exit(77)
try:
    import dbus
    import dbusmock
except ImportError as missing:
    print("SKIP: %s (scripts/bootstrap installs python3-dbusmock)" % missing)
    sys.exit(77)

APP = os.environ.get("TAVRIN_APP", "")
TAVRINCTL = os.environ.get("TAVRINCTL", "")
DESKTOP_FILES = os.environ.get("TAVRIN_DESKTOP_FILES", "")
SERVICE = "com.velmar.Tavrin1"
PATH = "/com/velmar/Tavrin1"
MANAGER = "org.freedesktop.login1.Manager"
SYSTEMD_MOCK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "systemd_user_mock.py")


def wait_until(predicate, timeout=60.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


class ActivationTest(dbusmock.DBusTestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tavrin-activation-")
        self.home = os.path.join(self.top, "a home's place")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(self.data, "applications"))
        os.makedirs(os.path.join(self.config, "Tavrin"))
        # This copy as an installed one would be: under a path a shell would split.
        bundle = os.path.join(self.home, "apps & tools", "Tavrin.app")
        os.makedirs(os.path.dirname(bundle))
        os.symlink(os.path.dirname(os.path.dirname(os.path.dirname(APP))), bundle)
        app = os.path.join(bundle, "Contents", "MacOS", "Tavrin")
        ctl = os.path.join(self.home, "apps & tools", "tavrinctl")
        os.symlink(TAVRINCTL, ctl)
        # The private session bus reads activation files from a folder of dbusmock's.
        services = self.get_services_dir(False)
        for kind, path in (("bus", os.path.join(services, "com.velmar.Tavrin1.service")),
                           ("url", os.path.join(self.data, "applications", "com.velmar.tavrin-url.desktop"))):
            with open(path, "w") as f:
                subprocess.run([DESKTOP_FILES, kind, "--app", app, "--ctl", ctl], stdout=f, check=True)
        subprocess.run(["update-desktop-database", os.path.join(self.data, "applications")], check=True)

        # The desktop finds its URL handlers in this HOME, and Tavrin keeps its files there.
        self.saved_env = dict(os.environ)
        os.environ.update({"HOME": self.home, "XDG_DATA_HOME": self.data, "XDG_CONFIG_HOME": self.config,
                           "XDG_RUNTIME_DIR": self.top})
        os.environ.pop("XDG_DATA_DIRS", None)
        self.start_system_bus()
        self.start_session_bus()
        self.system = self.get_dbus(system_bus=True)
        self.session = self.get_dbus(system_bus=False)
        self.processes = []
        _, logind = self.start_mock("logind", {}, True)
        logind.AddProperty(MANAGER, "LidClosed", dbus.Boolean(False))
        logind.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "tester", True)
        _, upower = self.start_mock("upower", {"OnBattery": False}, True)
        _, self.notifier = self.start_mock("notification_daemon", {}, False)
        self.start_mock(SYSTEMD_MOCK, {"config_home": self.config}, False)
        # What a desktop session hands the bus for the programs it starts (dbus-update-activation-environment).
        bus = dbus.Interface(self.session.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                             "org.freedesktop.DBus")
        bus.UpdateActivationEnvironment({
            "TAVRIN_PLATFORM": "linux", "QT_QPA_PLATFORM": "offscreen", "XDG_SESSION_ID": "c1",
            "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
        })
        self.monitor_out = open(os.path.join(self.top, "monitor.out"), "w")
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--address", os.environ["DBUS_SESSION_BUS_ADDRESS"],
             "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
             "path='%s'" % PATH], stdout=self.monitor_out, stderr=subprocess.DEVNULL)
        self.processes.append(self.monitor)

    def tearDown(self):
        pid = self.app_pid()
        if pid:
            os.kill(pid, signal.SIGKILL)
            wait_until(lambda: not self.session.name_has_owner(SERVICE))
        for p in self.processes:
            p.terminate()
            p.wait()
        self.monitor_out.close()
        for attr in ("system_bus_pid", "session_bus_pid"):
            bus_pid = getattr(dbusmock.DBusTestCase, attr, None)
            if bus_pid:
                self.stop_dbus(bus_pid)
            setattr(dbusmock.DBusTestCase, attr, None)
        os.environ.clear()
        os.environ.update(self.saved_env)
        os.remove(os.path.join(self.get_services_dir(False), "com.velmar.Tavrin1.service"))
        shutil.rmtree(self.top, ignore_errors=True)

    def start_mock(self, template, parameters, system):
        process, mock = self.spawn_server_template(template, parameters, stdout=subprocess.DEVNULL,
                                                   system_bus=system)
        self.processes.append(process)
        return process, mock

    def app_pid(self):
        bus = dbus.Interface(self.session.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                             "org.freedesktop.DBus")
        try:
            return int(bus.GetConnectionUnixProcessID(SERVICE))
        except dbus.exceptions.DBusException:
            return 0

    def tavrinctl(self, *arguments):
        return subprocess.run([TAVRINCTL, *arguments], capture_output=True, text=True, timeout=60)

    def ours(self):
        manager = dbus.Interface(self.system.get_object("org.freedesktop.login1", "/org/freedesktop/login1"), MANAGER)
        return sorted(str(i[0]) for i in manager.ListInhibitors() if str(i[1]) == "Tavrin")

    def armed_property(self):
        props = dbus.Interface(self.session.get_object(SERVICE, PATH), "org.freedesktop.DBus.Properties")
        return bool(props.Get(SERVICE, "Armed"))

    def log_text(self):
        try:
            with open(os.path.join(self.data, "Tavrin", "diagnostics.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def notifications(self):
        """Each Notify call so far as (app_name, app_icon, hints)."""
        return [(str(c[1][0]), str(c[1][2]), {str(k): str(v) for k, v in c[1][6].items()})
                for c in self.notifier.GetMethodCalls("Notify")]

    def armed_changes(self):
        """The values of Armed in the PropertiesChanged signals seen so far, in order."""
        with open(os.path.join(self.top, "monitor.out")) as f:
            signals = re.split(r"^signal ", f.read(), flags=re.MULTILINE)
        changes = []
        for signal_text in signals:
            found = re.search(r'string "Armed"\s*\n\s*variant\s+boolean (true|false)', signal_text)
            if found:
                changes.append(found.group(1) == "true")
        return changes

    def test_tavrinctl_starts_tavrin_through_the_bus_and_each_exit_status_holds(self):
        # Asking starts nothing.
        status = self.tavrinctl("status")
        self.assertEqual((status.returncode, status.stdout, status.stderr), (3, "Tavrin is not running.\n", ""))
        self.assertEqual(self.tavrinctl("disarm").returncode, 3)
        self.assertFalse(self.session.name_has_owner(SERVICE))

        arm = self.tavrinctl("arm")
        self.assertEqual((arm.returncode, arm.stdout, arm.stderr), (0, "Tavrin armed.\n", ""), self.log_text())
        self.assertEqual(self.ours(), ["handle-lid-switch", "idle:sleep"])
        self.assertTrue(self.armed_property())
        self.assertTrue(wait_until(lambda: True in self.armed_changes()), "no PropertiesChanged for Armed")
        self.assertEqual(self.tavrinctl("status", "--quiet").returncode, 0)
        self.assertEqual(self.tavrinctl("arm").stdout, "Tavrin is already in that state.\n")

        disarm = self.tavrinctl("disarm")
        self.assertEqual((disarm.returncode, disarm.stdout), (0, "Tavrin disarmed.\n"))
        self.assertFalse(self.armed_property())
        self.assertTrue(wait_until(lambda: self.armed_changes()[-1:] == [False]), self.armed_changes())
        self.assertEqual(self.armed_changes().count(True), 1, "one arm, one change to true")
        status = self.tavrinctl("status")
        self.assertEqual((status.returncode, status.stdout), (3, "Tavrin is disarmed.\n"))
        # A refusal: 1, the reason on stderr in this platform's words.
        session = dbus.Interface(self.system.get_object("org.freedesktop.login1", "/org/freedesktop/login1/session/c1"),
                                 "org.freedesktop.DBus.Properties")
        session.Set("org.freedesktop.login1.Session", "Active", dbus.Boolean(False))
        refused = self.tavrinctl("arm")
        self.assertEqual((refused.returncode, refused.stdout), (1, ""), refused.stderr)
        self.assertTrue(refused.stderr.startswith("tavrinctl: Tavrin could not"), refused.stderr)
        self.assertNotIn("Mac", refused.stderr)
        self.assertEqual(self.ours(), [])
        # Its notification, and tavrinctl's own with --notify, are the desktop entry's: the desktop shows them as
        # Tavrin's and applies the user's settings for it.
        self.assertEqual(self.tavrinctl("--notify", "status").returncode, 3)
        self.assertTrue(wait_until(lambda: len(self.notifications()) >= 2), self.notifications())
        for app_name, icon, hints in self.notifications():
            self.assertEqual((app_name, icon, hints.get("desktop-entry")),
                             ("Tavrin", "com.velmar.tavrin", "com.velmar.tavrin"))
        self.assertEqual(self.tavrinctl("open", "https://example.com/arm").returncode, 2)
        self.assertEqual(self.tavrinctl("explode").returncode, 2)
        self.assertNotIn("invalid type", arm.stderr + disarm.stderr + status.stderr)

    def test_a_tavrin_url_opened_while_tavrin_is_not_running_starts_it_and_arms_it(self):
        self.assertFalse(self.session.name_has_owner(SERVICE))
        # The desktop's own opener: it finds the URL handler, which runs tavrinctl, which activates Tavrin; the URL
        # waits in Tavrin until its launch has finished.
        subprocess.run(["gio", "open", "tavrin://arm"], check=True, timeout=60)
        self.assertTrue(wait_until(lambda: self.ours() == ["handle-lid-switch", "idle:sleep"]), self.log_text())
        self.assertTrue(self.armed_property())
        status = self.tavrinctl("status")
        self.assertEqual((status.returncode, status.stdout), (0, "Tavrin is armed.\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
