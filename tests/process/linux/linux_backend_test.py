#!/usr/bin/python3
"""The Linux back end against python-dbusmock's logind, UPower and notification daemon, and a user service manager
of our own (systemd_user_mock.py), on private buses.

Run by CTest with TAVRIN_APP set to the application's executable. Each test starts its own system and session bus
(dbus-daemon), the mocks on them, and the application; everything is stopped in tearDown.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbusmock

APP = os.environ.get("TAVRIN_APP", "")
TAVRINCTL = os.environ.get("TAVRIN_CTL", "")
LOGIND = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
UPOWER = "org.freedesktop.UPower"
UPOWER_PATH = "/org/freedesktop/UPower"
DISPLAY_DEVICE = "/org/freedesktop/UPower/devices/DisplayDevice"
DEVICE = "org.freedesktop.UPower.Device"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
TAVRIN = "com.velmar.Tavrin1"
TAVRIN_PATH = "/com/velmar/Tavrin1"
SYSTEMD = "org.freedesktop.systemd1"
SYSTEMD_PATH = "/org/freedesktop/systemd1"
AGENT_UNIT = "com.velmar.tavrin.agent.service"
SYSTEMD_MOCK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "systemd_user_mock.py")
TRAY = "org.kde.StatusNotifierWatcher"
TRAY_MOCK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "status_notifier_watcher_mock.py")
WATCHDOG = os.path.join(os.path.dirname(APP), "TavrinWatchdog")


def runs_command(parent, name):
    """Whether a child of parent has become name (a runner holds its command until the lease is granted)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)
        except OSError:
            continue
        comm = fields[0].split("(", 1)[1]
        if comm == name and int(fields[1].split()[1]) == parent:
            return True
    return False


def wait_until(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


class LinuxBackEndTest(dbusmock.DBusTestCase):
    def setUp(self):
        self.start_system_bus()
        self.start_session_bus()
        self.system = self.get_dbus(system_bus=True)
        self.session = self.get_dbus(system_bus=False)
        self.home = tempfile.mkdtemp(prefix="tavrin-linux-")
        self.processes = []
        self.held = []
        self.logind, self.logind_mock = self.start_mock("logind", {}, True)
        self.logind_mock.AddProperty(MANAGER, "LidClosed", dbus.Boolean(False))
        self.logind_mock.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "tester", True)
        self.upower, self.upower_mock = self.start_mock("upower", {"OnBattery": True}, True)
        self.upower_mock.SetupDisplayDevice(dbus.UInt32(2), dbus.UInt32(2), dbus.Double(60.0), dbus.Double(30.0),
                                            dbus.Double(50.0), dbus.Double(10.0), dbus.Int64(3600), dbus.Int64(0),
                                            dbus.Boolean(True), "battery", dbus.UInt32(1))
        self.notifier, self.notifier_mock = self.start_mock("notification_daemon", {}, False)
        # The watchdog's unit runs a stand-in, so no real watchdog relaunches a killed application here.
        self.systemd_mock = None
        if "without_a_user_manager" not in self._testMethodName:
            _, self.systemd_mock = self.start_mock(SYSTEMD_MOCK, {"config_home": os.path.join(self.home, "config")},
                                                   False)
        self.app = None

    def tearDown(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if getattr(self, "out", None) is not None:
            self.out.close()
        for fd in self.held:
            os.close(fd)
        for pid in self.our_watchdogs():
            os.kill(pid, signal.SIGKILL)
        for p in self.processes:
            p.terminate()
            p.wait()
        # dbusmock keeps the buses' pids on its base class; each test stops the two it started.
        for attr in ("system_bus_pid", "session_bus_pid"):
            bus_pid = getattr(dbusmock.DBusTestCase, attr, None)
            if bus_pid:
                self.stop_dbus(bus_pid)
            setattr(dbusmock.DBusTestCase, attr, None)
        shutil.rmtree(self.home, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        pass  # the buses are stopped per test

    def start_mock(self, template, parameters, system):
        process, mock = self.spawn_server_template(template, parameters, stdout=subprocess.DEVNULL,
                                                   system_bus=system)
        self.processes.append(process)
        return process, mock

    # ---- the application ----

    def start_tray(self):
        """A desktop's tray on the session bus (a StatusNotifierWatcher with a host), where Qt offers its icon. Its
        template is loaded before the mock answers any call (spawn_server_template adds it over the bus once the name
        is owned, which an item registering at once would find without the method)."""
        process = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", TRAY_MOCK],
                                   stdout=subprocess.DEVNULL)
        self.processes.append(process)
        self.assertTrue(wait_until(lambda: self.session.name_has_owner(TRAY)), "the tray mock did not start")
        return dbus.Interface(self.session.get_object(TRAY, "/StatusNotifierWatcher"), dbusmock.MOCK_IFACE)

    def launch(self, session_id="c1", preferences=None, env_extra=None):
        config = os.path.join(self.home, "config")
        os.makedirs(os.path.join(config, "Tavrin"), exist_ok=True)
        if preferences:
            with open(os.path.join(config, "Tavrin", "Tavrin.conf"), "w") as f:
                f.write("[General]\n")
                for key, value in preferences.items():
                    f.write(f"{key}={value}\n")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": config,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_RUNTIME_DIR": self.home,
            "XDG_SESSION_ID": session_id,
            "TAVRIN_PLATFORM": "linux",
            "QT_QPA_PLATFORM": "offscreen",
            "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
        }
        env.update(env_extra or {})
        if getattr(self, "out", None) is not None:
            self.out.close()
        self.out = open(os.path.join(self.home, "tavrin.out"), "w")
        self.app = subprocess.Popen([APP], env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.assertTrue(wait_until(lambda: self.session.name_has_owner(TAVRIN)), self.output())
        self.assertTrue(wait_until(lambda: "launch" in self.log_lines()), self.log_text())

    def log_text(self):
        try:
            with open(os.path.join(self.home, "data", "Tavrin", "diagnostics.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_lines(self):
        return [line.split("] ", 1)[-1].split(" ", 0)[-1] for line in self.log_text().splitlines()]

    def logged(self, text):
        return text in self.log_text()

    def output(self):
        with open(os.path.join(self.home, "tavrin.out")) as f:
            return f.read()

    def call(self, method):
        """(ok, text) of an action on the application's bus service."""
        proxy = self.session.get_object(TAVRIN, TAVRIN_PATH)
        try:
            text, _state = proxy.get_dbus_method(method, TAVRIN)(timeout=15)
            return True, str(text)
        except dbus.exceptions.DBusException as error:
            return False, error.get_dbus_message()

    def our_watchdogs(self):
        """Pids of real watchdogs started for this test's HOME."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/exe") != os.path.realpath(WATCHDOG):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def message_logged(self, message):
        return message in self.log_lines()

    # ---- the mocks ----

    def agent_pid(self):
        """The agent unit's MainPID as the user manager reports it; 0 when not running."""
        manager = dbus.Interface(self.session.get_object(SYSTEMD, SYSTEMD_PATH), "org.freedesktop.systemd1.Manager")
        try:
            unit = manager.GetUnit(AGENT_UNIT)
        except dbus.exceptions.DBusException:
            return 0
        props = dbus.Interface(self.session.get_object(SYSTEMD, unit), "org.freedesktop.DBus.Properties")
        return int(props.Get("org.freedesktop.systemd1.Service", "MainPID"))

    def inhibitors(self):
        manager = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), MANAGER)
        return sorted((str(i[0]), str(i[1]), str(i[3])) for i in manager.ListInhibitors())

    def ours(self):
        return [i for i in self.inhibitors() if i[1] == "Tavrin"]

    ARMED = [("handle-lid-switch", "Tavrin", "block"), ("idle:sleep", "Tavrin", "block")]

    def notifications(self):
        return [(str(c[1][3]), str(c[1][4])) for c in self.notifier_mock.GetMethodCalls("Notify")]

    # ---- tests ----

    def test_arming_takes_both_locks_disarming_and_sigkill_drop_them(self):
        self.launch()
        self.assertEqual(self.ours(), [])
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))
        self.assertEqual(self.ours(), self.ARMED)
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertEqual(self.call("Disarm"), (True, "Tavrin disarmed."))
        self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())
        self.assertEqual(self.call("Toggle"), (True, "Tavrin armed."))
        self.assertEqual(self.ours(), self.ARMED)
        # The kernel closes the descriptors of a killed process: nothing stays held.
        self.app.send_signal(signal.SIGKILL)
        self.app.wait()
        self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())

    def test_sigterm_releases_the_locks_and_exits_cleanly(self):
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())
        self.assertTrue(self.logged("clean exit"), self.log_text())

    def test_lid_changes_from_logind_and_upower_reach_the_arm_state(self):
        for name, path, interface, key in ((LOGIND, LOGIND_PATH, MANAGER, "LidClosed"),
                                           (UPOWER, UPOWER_PATH, UPOWER, "LidIsClosed")):
            with self.subTest(key):
                self.launch()
                try:
                    props = dbus.Interface(self.system.get_object(name, path), "org.freedesktop.DBus.Properties")
                    self.assertEqual(self.call("Arm")[0], True)
                    props.Set(interface, key, dbus.Boolean(True))
                    time.sleep(0.2)
                    self.assertEqual(self.ours(), self.ARMED)  # a shut lid keeps the arm
                    props.Set(interface, key, dbus.Boolean(False))
                    # Opening the lid disarms (staysArmed is off).
                    self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
                    self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
                finally:
                    self.app.terminate()
                    self.app.wait()

    def test_while_armed_the_lid_comes_from_upowers_signal_and_is_polled_only_without_upower(self):
        # The mocks' values change quietly, as logind's LidClosed does on many systems: only a poll can see them.
        for mock, interface, key in ((self.logind_mock, MANAGER, "LidClosed"), (self.upower_mock, UPOWER, "LidIsClosed")):
            mock.AddMethod(interface, "SetLidQuietly", "b", "",
                           f"self.props['{interface}']['{key}'] = args[0]")
        mutter = "org.gnome.Mutter.DisplayConfig"  # turns the display off once the lid is seen shut
        process = self.spawn_server(mutter, "/org/gnome/Mutter/DisplayConfig", mutter, system_bus=False,
                                    stdout=subprocess.DEVNULL)
        self.processes.append(process)
        display = dbus.Interface(self.session.get_object(mutter, "/org/gnome/Mutter/DisplayConfig"), dbusmock.MOCK_IFACE)
        display.AddProperty(mutter, "PowerSaveMode", dbus.Int32(0))
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        self.logind_mock.SetLidQuietly(True)
        dbus.Interface(self.system.get_object(UPOWER, UPOWER_PATH), "org.freedesktop.DBus.Properties").Set(
            UPOWER, "LidIsClosed", dbus.Boolean(True))
        self.assertTrue(wait_until(lambda: self.message_logged("display power-save mode off completed")),
                        self.log_text())
        # Opened quietly while UPower, which announces every change, is there: no poll looks, so the arm stands for
        # longer than a poll's interval.
        self.logind_mock.SetLidQuietly(False)
        self.upower_mock.SetLidQuietly(False)
        time.sleep(6.0)
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        # Without UPower the poll takes over and finds the lid open.
        self.upower.terminate()
        self.upower.wait()
        self.processes.remove(self.upower)
        self.assertTrue(wait_until(lambda: self.ours() == [], timeout=15), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))

    def test_low_battery_disarms_and_says_so(self):
        self.launch(preferences={"lowBatteryDisarm": "true", "lowBatteryDisarmPercent": "20"})
        self.assertEqual(self.call("Arm")[0], True)
        self.upower_mock.SetDeviceProperties(DISPLAY_DEVICE, {"Percentage": dbus.Double(12.0)})
        self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.assertTrue(wait_until(lambda: any("12" in body for _, body in self.notifications())),
                        self.notifications())

    def test_prepare_for_sleep_re_applies_and_keeps_the_locks(self):
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        self.logind_mock.EmitSignal(MANAGER, "PrepareForSleep", "b", [dbus.Boolean(True)])
        self.logind_mock.EmitSignal(MANAGER, "PrepareForSleep", "b", [dbus.Boolean(False)])
        self.assertTrue(wait_until(lambda: self.logged("re-applied tavrin flag after system wake")), self.log_text())
        self.assertEqual(self.ours(), self.ARMED)

    def test_a_foreign_lid_lock_is_explained_instead_of_arming(self):
        manager = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), MANAGER)
        fd = manager.Inhibit("handle-lid-switch", "PowerDevil", "KDE handles power events", "block")
        self.held.append(fd.take())
        self.launch()
        ok, text = self.call("Arm")
        self.assertFalse(ok)
        self.assertEqual(self.ours(), [])
        self.assertTrue(wait_until(lambda: self.logged("handles the lid itself")), self.log_text())
        self.assertTrue(wait_until(lambda: any(title == "Tavrin could not arm" and "\"PowerDevil\"" in body
                                               for title, body in self.notifications())), self.notifications())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))

    def test_an_inactive_session_refuses_to_arm(self):
        self.logind_mock.AddSession("c2", "seat1", dbus.UInt32(os.getuid()), "tester", False)
        self.launch(session_id="c2")
        ok, _ = self.call("Arm")
        self.assertFalse(ok)
        self.assertEqual(self.ours(), [])
        self.assertTrue(wait_until(lambda: self.logged("not the active one")), self.log_text())

    def test_without_a_system_bus_arming_fails_with_a_reason_and_nothing_crashes(self):
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.home, "no-such-bus")
        self.launch()
        ok, _ = self.call("Arm")
        self.assertFalse(ok)
        self.assertTrue(wait_until(lambda: self.logged("no system bus")), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.app.terminate()
        self.assertEqual(self.app.wait(timeout=10), 0)

    def test_the_lid_shutting_on_an_armed_laptop_turns_the_display_off_through_gnome(self):
        mutter = "org.gnome.Mutter.DisplayConfig"
        process = self.spawn_server(mutter, "/org/gnome/Mutter/DisplayConfig", mutter, system_bus=False,
                                    stdout=subprocess.DEVNULL)
        self.processes.append(process)
        display = dbus.Interface(self.session.get_object(mutter, "/org/gnome/Mutter/DisplayConfig"), dbusmock.MOCK_IFACE)
        display.AddProperty(mutter, "PowerSaveMode", dbus.Int32(0))
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        props = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), "org.freedesktop.DBus.Properties")
        props.Set(MANAGER, "LidClosed", dbus.Boolean(True))
        self.assertTrue(wait_until(lambda: self.message_logged("display power-save mode off completed")),
                        self.log_text())
        mode = dbus.Interface(self.session.get_object(mutter, "/org/gnome/Mutter/DisplayConfig"),
                              "org.freedesktop.DBus.Properties").Get(mutter, "PowerSaveMode")
        self.assertEqual(int(mode), 3)
        self.assertEqual(self.ours(), self.ARMED)

    def test_a_lock_that_polkit_denies_fails_the_arm_with_its_reason(self):
        self.logind_mock.AddMethod(MANAGER, "Inhibit", "ssss", "h",
                                   'raise dbus.exceptions.DBusException("Permission denied", '
                                   'name="org.freedesktop.DBus.Error.AccessDenied")')
        self.launch()
        ok, _ = self.call("Arm")
        self.assertFalse(ok)
        self.assertEqual(self.ours(), [])
        self.assertTrue(wait_until(lambda: self.logged("Permission denied")), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))

    def test_a_vanishing_upower_crashes_nothing_and_the_locks_stay_held(self):
        self.launch(preferences={"lowBatteryDisarm": "true"})
        self.assertEqual(self.call("Arm")[0], True)
        self.upower.terminate()
        self.upower.wait()
        self.processes.remove(self.upower)
        time.sleep(1.0)
        self.assertIsNone(self.app.poll(), self.output())
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertEqual(self.ours(), self.ARMED)

    def test_the_watchdog_agent_is_a_user_unit_that_is_kept_running(self):
        self.launch()
        registered = "relaunch agent: registered, watchdog running (com.velmar.tavrin.agent)"
        self.assertTrue(wait_until(lambda: self.message_logged(registered)), self.log_text())
        with open(os.path.join(self.home, "config", "systemd", "user", AGENT_UNIT)) as f:
            unit = f.read()
        self.assertIn("\nExecStart=" + WATCHDOG + "\n", unit)
        self.assertIn("\nRestart=on-failure\n", unit)
        calls = [str(c[1]) for c in self.systemd_mock.GetCalls()]
        self.assertLess(calls.index("EnableUnitFiles"), calls.index("StartUnit"), calls)
        # A watchdog that dies while the application runs is started again through the user manager.
        first = self.agent_pid()
        self.assertGreater(first, 0)
        os.kill(first, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: any(line.startswith("relaunch agent: watchdog running again (pid ")
                                               for line in self.log_lines())), self.log_text())
        second = self.agent_pid()
        self.assertNotIn(second, (0, first))
        self.assertIn(f"relaunch agent: watchdog running again (pid {second})", self.log_lines())
        # The next launch finds the unit enabled: it only kickstarts, which leaves the running watchdog alone.
        self.app.terminate()
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.launch()
        self.assertTrue(wait_until(lambda: self.message_logged("relaunch agent: watchdog running")), self.log_text())
        self.assertEqual(self.agent_pid(), second)
        self.assertEqual([str(c[1]) for c in self.systemd_mock.GetCalls()].count("EnableUnitFiles"), 1)

    def test_a_unit_of_another_copy_is_pointed_at_this_one(self):
        folder = os.path.join(self.home, "config", "systemd", "user")
        os.makedirs(folder)
        with open(os.path.join(folder, AGENT_UNIT), "w") as f:
            f.write("[Service]\nExecStart=/opt/old/Tavrin.app/Contents/MacOS/TavrinWatchdog\nRestart=on-failure\n")
        self.launch()
        registered = "relaunch agent: registered, watchdog running (com.velmar.tavrin.agent)"
        self.assertTrue(wait_until(lambda: self.message_logged(registered)), self.log_text())
        with open(os.path.join(folder, AGENT_UNIT)) as f:
            self.assertIn("\nExecStart=" + WATCHDOG + "\n", f.read())

    def test_without_a_user_manager_the_watchdog_starts_from_an_autostart_entry(self):
        # The same build's watchdog for another home of this user (a test beside this one) is not ours: it neither
        # stands in for ours nor is stopped with it.
        other_home = tempfile.mkdtemp(prefix="tavrin-linux-other-")
        other = subprocess.Popen([WATCHDOG], env={"PATH": "/usr/bin:/bin", "HOME": other_home},
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(other)
        self.addCleanup(shutil.rmtree, other_home, True)
        self.launch()
        registered = "relaunch agent: registered, watchdog running (com.velmar.tavrin.agent)"
        self.assertTrue(wait_until(lambda: self.message_logged(registered)), self.log_text())
        with open(os.path.join(self.home, "config", "autostart", "com.velmar.tavrin.agent.desktop")) as f:
            self.assertIn('\nExec="' + WATCHDOG + '"\n', f.read())
        self.assertEqual(len(self.our_watchdogs()), 1)
        # A clean exit removes the pid file, and the real watchdog stands down.
        self.app.terminate()
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.assertTrue(wait_until(lambda: self.our_watchdogs() == [], timeout=15), self.log_text())
        self.assertIsNone(other.poll(), "the other home's watchdog was stopped")

    def test_preferences_written_by_another_program_are_noticed(self):
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        config = os.path.join(self.home, "config", "Tavrin", "Tavrin.conf")
        # Replaced the way editors do: a new file renamed over the old one.
        with open(config + ".new", "w") as f:
            f.write("[General]\nlowBatteryDisarm=true\nlowBatteryDisarmPercent=20\n")
        os.rename(config + ".new", config)
        # Each drop below the threshold makes the safety read the preferences; the file watch may take a moment under
        # load, so the charge goes up and down again until it does.
        def disarmed():
            for percent in (60.0, 12.0):
                self.upower_mock.SetDeviceProperties(DISPLAY_DEVICE, {"Percentage": dbus.Double(percent)})
                time.sleep(0.1)
            return wait_until(lambda: self.ours() == [], timeout=0.5)
        self.assertTrue(wait_until(disarmed, timeout=20), self.log_text())
        self.assertTrue(self.logged("low battery (12% <= 20%); disarming"), self.log_text())

    # ---- leases: tavrinctl run and arm with an end ----

    def tavrinctl(self, *args, wait=True):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home,
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        # A session of its own, so that the test can end a command whose tavrinctl it killed.
        process = subprocess.Popen([TAVRINCTL, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True)
        self.runs = getattr(self, "runs", []) + [process]
        if not wait:
            return process
        out, err = process.communicate(timeout=60)
        return process.returncode, out, err

    def end_runs(self):
        for process in getattr(self, "runs", []):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            process.stdout.close()
            process.stderr.close()

    def lease_line(self, start, end):
        return next((line for line in self.log_lines() if line.startswith(start) and line.endswith(end)), None)

    def test_tavrinctl_run_holds_the_locks_while_its_command_runs_and_returns_its_status(self):
        self.launch()
        try:
            run = self.tavrinctl("run", "--", "sleep", "2", wait=False)
            self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())
            code, out, _ = self.tavrinctl("status")
            self.assertEqual(code, 0)
            self.assertIn("Tavrin is armed.\n  while sleep (pid ", out)
            self.assertEqual(run.wait(timeout=30), 0, run.stderr.read())
            self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())
            self.assertTrue(wait_until(lambda: self.lease_line("lease: sleep (pid ", ") exited with status 0; disarming")),
                            self.log_text())
            self.assertTrue(wait_until(lambda: any(title == "Tavrin disarmed: sleep finished"
                                                   for title, _ in self.notifications())), self.notifications())
            code, _, _ = self.tavrinctl("run", "--", "sh", "-c", "exit 7")
            self.assertEqual(code, 7)
            self.assertTrue(wait_until(lambda: self.lease_line("lease: sh (pid ", ") exited with status 7; disarming")),
                            self.log_text())
            code, _, err = self.tavrinctl("run", "--", "no-such-command-for-tavrin")
            self.assertEqual((code, err), (127, "tavrinctl: cannot run no-such-command-for-tavrin: command not found\n"))
            self.assertEqual(self.ours(), [])
        finally:
            self.end_runs()

    def test_a_killed_tavrinctl_run_ends_its_lease(self):
        self.launch()
        try:
            run = self.tavrinctl("run", "--", "sleep", "60", wait=False)
            self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())
            run.send_signal(signal.SIGKILL)  # tavrinctl alone: its bus connection closes with it
            run.wait()
            self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
            self.assertTrue(self.lease_line("lease: sleep (pid ", " went away; disarming"), self.log_text())
        finally:
            self.end_runs()

    def test_a_lease_does_not_outlive_a_crash_and_its_caller_is_told(self):
        self.launch()
        try:
            run = self.tavrinctl("run", "--", "sleep", "3", wait=False)
            self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.log_text())
            # The locks are taken before the answer reaches tavrinctl: the crash must come after it.
            self.assertTrue(wait_until(lambda: runs_command(run.pid, "sleep")), self.log_text())
            self.app.send_signal(signal.SIGKILL)
            self.app.wait()
            self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())
            _, err = run.communicate(timeout=30)
            self.assertEqual(run.returncode, 0)  # the command went on to its end
            self.assertIn("tavrinctl: the lease for sleep ended (Tavrin went away", err)
        finally:
            self.end_runs()

    def test_a_lease_that_ends_with_the_lid_shut_drops_the_locks(self):
        self.launch()
        # Shut before the arm, so that the lid's change has the lease's whole span to arrive, however loaded the
        # machine.
        props = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), "org.freedesktop.DBus.Properties")
        props.Set(MANAGER, "LidClosed", dbus.Boolean(True))
        code, out, err = self.tavrinctl("arm", "--for", "3s")
        self.assertEqual((code, out), (0, "Tavrin armed for 0:01 more.\n"), err)
        self.assertEqual(self.ours(), self.ARMED)
        self.assertTrue(wait_until(lambda: self.message_logged("lease: the 3 s lease ran out; disarming"), timeout=20),
                        self.log_text())
        self.assertTrue(wait_until(lambda: self.ours() == []), self.inhibitors())
        self.assertFalse(any(title.startswith("Tavrin disarmed: time") for title, _ in self.notifications()))
        props.Set(MANAGER, "LidClosed", dbus.Boolean(False))
        self.assertTrue(wait_until(lambda: any(title == "Tavrin disarmed: time is up"
                                               for title, _ in self.notifications())), self.notifications())
        # An end that cannot be used is refused in one line and arms nothing.
        for args, message in ((("arm", "--for", "0s"), 'a duration must be longer than zero: "0s"'),
                              (("arm", "--until", "25:00"), '"25:00" is not a time of day (write it like 18:30, 24-hour)'),
                              (("arm", "--pid", "999999999"), "no process with pid 999999999 is running")):
            code, _, err = self.tavrinctl(*args)
            self.assertEqual((code, err), (1, "tavrinctl: " + message + "\n"))
        self.assertEqual(self.ours(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
