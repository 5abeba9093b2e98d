#!/usr/bin/python3
"""An armed Linux laptop whose system stops honouring the arm, and preferences that are not ours: the session turning
inactive, logind replaced, the system bus killed and restarted, a preferences folder that is a link, a corrupt
preferences file. On private buses with python-dbusmock, as linux_backend_test.py (whose fixture this reuses).

Run by CTest with TAVRIN_APP set to the application's executable. With TAVRIN_LINUX_FAULT_ROWS set to a file, each
case appends its row of the fault matrix there (scripts/fault-matrix puts them in docs/reliability.md).
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

import dbus
import dbusmock

import linux_backend_test as base
import linux_desktop_test as desktop
from linux_backend_test import DISPLAY_DEVICE, LOGIND, LOGIND_PATH, MANAGER, wait_until

SESSION_PATH = "/org/freedesktop/login1/session/c1"
SESSION = "org.freedesktop.login1.Session"
NOT_HELD_TITLE = "Tavrin is not holding the lid now"
HELD_AGAIN_TITLE = "Tavrin holds the lid again"
LOST_TITLE = "Tavrin disarmed"
FAULT_ROWS = os.environ.get("TAVRIN_LINUX_FAULT_ROWS", "")
# The log lines a row shows: what Tavrin said about the fault, not the launch around it.
ROW_LINES = ("linux: the system bus", "linux: the session bus", "status: the tray", "automation: com.velmar.Tavrin1 offered", "linux: connected", "launch: preferences", "lid-switch lock", "armed", "disarmed", "the lid is held", "arm lost", "preferences")
# The mock logind's Inhibit, each lock listed under a serial number as its pid until its descriptor closes.
LOGIND_INHIBIT = """
import os
from gi.repository import GLib
self.serial = getattr(self, 'serial', 0) + 1
inhibitor = (args[0], args[1], args[2], args[3], dbus.UInt32(os.getuid()), dbus.UInt32(self.serial))
held = globals().setdefault('inhibitors', [])
held.append(inhibitor)
r, w = os.pipe()
def dropped(fd, cond, inhibitor=inhibitor, held=held):
    os.close(fd)
    if inhibitor in held:
        held.remove(inhibitor)
    return False
GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, r, GLib.IO_HUP, dropped)
GLib.idle_add(os.close, w)
ret = w
"""
NOT_HELD_STATUS = "Tavrin is armed, but the lid is not held now: closing it would put the laptop to sleep."


class LinuxReliabilityTest(base.LinuxBackEndTest):
    def fault(self):
        """The moment a fault is made: the time and how far the log had come."""
        return time.monotonic(), len(self.log_lines())

    def record(self, fault, since, outcome):
        if not FAULT_ROWS:
            return
        started, mark = since
        seconds = time.monotonic() - started
        lines = [line.replace(self.home, "~") for line in self.log_lines()[mark:] if line.startswith(ROW_LINES)]
        shown = "<br>".join("`" + line.replace("|", "\\|") + "`" for line in lines) or "(nothing logged)"
        with open(FAULT_ROWS, "a") as f:
            f.write(f"| {fault} | {outcome} | {seconds:.2f} s | {shown} |\n")

    def titles(self):
        return [title for title, _ in self.notifications()]

    def told(self, title, within=20):
        return wait_until(lambda: title in self.titles(), timeout=within)

    def set_session_active(self, active):
        props = dbus.Interface(self.system.get_object(LOGIND, SESSION_PATH), "org.freedesktop.DBus.Properties")
        props.Set(SESSION, "Active", dbus.Boolean(active))

    def let_logind_forget_locks(self):
        """The mock's Inhibit with an entry of its own per lock (the template's are all alike, so closing an old
        descriptor struck off a new lock), and ForgetInhibitors, which drops every lock while its descriptor stays
        open, as a lock closed from outside would."""
        self.logind_mock.AddMethod(MANAGER, "Inhibit", "ssss", "h", LOGIND_INHIBIT)
        self.logind_mock.AddMethod(MANAGER, "ForgetInhibitors", "", "", "globals().get('inhibitors', []).clear()")

    def forget_locks(self):
        dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), MANAGER).ForgetInhibitors()

    def start_logind(self):
        self.logind, self.logind_mock = self.start_mock("logind", {}, True)
        self.logind_mock.AddProperty(MANAGER, "LidClosed", dbus.Boolean(False))
        self.logind_mock.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "tester", True)

    def start_upower(self):
        self.upower, self.upower_mock = self.start_mock("upower", {"OnBattery": True}, True)
        self.upower_mock.SetupDisplayDevice(dbus.UInt32(2), dbus.UInt32(2), dbus.Double(60.0), dbus.Double(30.0),
                                            dbus.Double(50.0), dbus.Double(10.0), dbus.Int64(3600), dbus.Int64(0),
                                            dbus.Boolean(True), "battery", dbus.UInt32(1))

    def stop(self, process):
        process.terminate()
        process.wait()
        self.processes.remove(process)

    def launch_on_plain_addresses(self, **launch):
        # As on a real system, the addresses name no server guid, which a restarted daemon would not match.
        for kind in ("SYSTEM", "SESSION"):
            variable = f"DBUS_{kind}_BUS_ADDRESS"
            os.environ[variable] = os.environ[variable].split(",guid=")[0]
        self.launch(**launch)

    def kill_system_bus(self):
        os.kill(dbusmock.DBusTestCase.system_bus_pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: self.logged("linux: the system bus went away; connecting again")),
                        self.log_text())
        # The mocks lose their bus with it.
        for process in (self.logind, self.upower):
            process.wait(timeout=10)
            self.processes.remove(process)

    def kill_session_bus(self):
        os.kill(dbusmock.DBusTestCase.session_bus_pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: self.logged("linux: the session bus went away; connecting again")),
                        self.log_text())
        for process in list(self.processes):
            if process not in (self.logind, self.upower):
                process.wait(timeout=10)  # the notification daemon, the user manager and a tray go with their bus
                self.processes.remove(process)

    def tray_tooltip(self, tray):
        """The tool tip of the item last registered with the tray, read from the item on the bus."""
        calls = tray.GetMethodCalls("RegisterStatusNotifierItem")
        if not calls:
            return None
        item = self.session.get_object(str(calls[-1][1][0]), "/StatusNotifierItem")
        try:
            return str(dbus.Interface(item, "org.freedesktop.DBus.Properties").Get("org.kde.StatusNotifierItem",
                                                                                   "ToolTip")[2])
        except dbus.exceptions.DBusException:
            return None

    def restart_bus(self, kind):
        """A new daemon at the old address, the way a restarted dbus.service comes back."""
        address = os.environ[f"DBUS_{kind.upper()}_BUS_ADDRESS"]
        conf = dbusmock.DBusTestCase._DBusTestCase__datadir / f"dbusmock_{kind}_cfg"
        out = subprocess.check_output(["dbus-daemon", "--fork", "--print-pid=1", "--config-file=" + str(conf),
                                       "--address=" + address], universal_newlines=True)
        setattr(dbusmock.DBusTestCase, f"{kind}_bus_pid", int(out.split()[0]))
        if kind == "system":
            self.system = self.get_dbus(system_bus=True)
        else:
            self.session = self.get_dbus(system_bus=False)

    # ---- the session turning inactive ----

    def test_an_inactive_session_while_armed_is_told_and_its_return_holds_the_lid_again(self):
        self.let_logind_forget_locks()
        self.launch()
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))
        since = self.fault()
        self.set_session_active(False)
        self.assertTrue(self.told(NOT_HELD_TITLE), self.notifications())
        self.record("login session turns inactive while armed", since,
                    "armed, lid not held now: warning icon, status \"lid not held\", one notification; lock kept")
        self.assertEqual(self.call("Status"), (True, NOT_HELD_STATUS))
        self.assertTrue(self.logged("armed, but the lid is not held now"), self.log_text())
        # The lock is still ours: logind honours it again once the session is in front.
        self.assertEqual(self.ours(), self.ARMED)
        since = self.fault()
        self.set_session_active(True)
        self.assertTrue(self.told(HELD_AGAIN_TITLE), self.notifications())
        self.record("the session is active again", since, "locks checked with ListInhibitors; held again, notified")
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertEqual(self.ours(), self.ARMED)
        # A second spell, in which logind lets the locks go: the return takes them again instead of trusting them.
        self.set_session_active(False)
        self.assertTrue(wait_until(lambda: self.titles().count(NOT_HELD_TITLE) == 2), self.notifications())
        self.forget_locks()
        self.assertEqual(self.ours(), [])
        self.set_session_active(True)
        self.assertTrue(wait_until(lambda: self.titles().count(HELD_AGAIN_TITLE) == 2), self.notifications())
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.inhibitors())
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertNotIn(LOST_TITLE, self.titles())

    def test_a_session_that_leaves_the_front_while_the_lock_is_taken_is_told(self):
        self.launch()
        # The session turns inactive after Tavrin read Active and before it listens for changes: while it lists the
        # locks ahead of taking its own.
        self.logind_mock.AddMethod(MANAGER, "ListInhibitors", "", "a(ssssuu)",
                                   "objects['" + SESSION_PATH + "'].UpdateProperties('" + SESSION + "', "
                                   "{'Active': dbus.Boolean(False)})\n"
                                   "ret = globals().get('inhibitors', [])")
        since = self.fault()
        self.assertEqual(self.call("Arm"), (True, "Tavrin armed."))
        self.assertTrue(self.told(NOT_HELD_TITLE), self.log_text())
        self.record("login session turns inactive while the lock is being taken", since,
                    "Active read again once changes are heard: armed, lid not held now, one notification")
        self.assertEqual(self.call("Status"), (True, NOT_HELD_STATUS))
        self.assertEqual(self.ours(), self.ARMED)

    # ---- logind replaced ----

    def test_logind_replaced_without_the_lock_is_given_it_again(self):
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        since = self.fault()
        self.stop(self.logind)
        self.start_logind()
        self.assertEqual(self.inhibitors(), [])  # the new logind knows nothing of the old locks ...
        self.assertTrue(self.told(HELD_AGAIN_TITLE), self.notifications())
        self.record("logind replaced (NameOwnerChanged) without the locks", since,
                    "both locks taken again, notified; still armed")
        # ... until Tavrin takes them again.
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.inhibitors())
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertTrue(self.logged("lid-switch lock: logind is back; the locks are taken again"), self.log_text())

    def test_logind_replaced_by_one_that_does_not_give_the_lock_disarms_with_a_notification(self):
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)
        since = self.fault()
        self.stop(self.logind)
        # A logind that answers nothing Tavrin asks.
        bare = self.spawn_server(LOGIND, LOGIND_PATH, MANAGER, system_bus=True, stdout=subprocess.DEVNULL)
        self.processes.append(bare)
        self.assertTrue(self.told(LOST_TITLE, within=30), self.log_text())
        self.record("logind replaced by one that gives no lock", since,
                    "asked again each second; disarmed with a notification after the 10 s grace")
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.assertTrue(self.logged("lid-switch lock released"), self.log_text())

    # ---- the system bus killed ----

    def test_the_system_bus_killed_and_restarted_while_armed_restores_the_safeties(self):
        self.launch_on_plain_addresses()
        self.assertEqual(self.call("Arm")[0], True)
        since = self.fault()
        self.kill_system_bus()
        self.restart_bus("system")
        self.start_logind()
        self.start_upower()
        self.assertTrue(wait_until(lambda: self.logged("lid, battery and sleep events restored"), timeout=20),
                        self.log_text())
        self.assertTrue(wait_until(lambda: self.ours() == self.ARMED), self.inhibitors())
        self.record("system bus killed (SIGKILL) and restarted, logind and UPower with it", since,
                    "reconnected; locks taken again on the new logind; lid, battery and sleep heard again")
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        # The safeties hear again: opening the lid disarms.
        props = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), "org.freedesktop.DBus.Properties")
        props.Set(MANAGER, "LidClosed", dbus.Boolean(True))
        props.Set(MANAGER, "LidClosed", dbus.Boolean(False))
        self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.assertNotIn(LOST_TITLE, self.titles())

    def test_a_system_bus_that_does_not_come_back_disarms_with_a_notification(self):
        self.launch_on_plain_addresses()
        self.assertEqual(self.call("Arm")[0], True)
        since = self.fault()
        self.kill_system_bus()
        self.assertTrue(self.told(LOST_TITLE, within=30), self.log_text())
        self.record("system bus killed and not restarted", since,
                    "disarmed with a notification after the 10 s grace; still running, reconnecting")
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.assertIsNone(self.app.poll(), self.output())

    # ---- the session bus killed ----

    def test_the_session_bus_killed_and_restarted_offers_the_service_again(self):
        self.launch_on_plain_addresses()
        self.assertEqual(self.call("Arm")[0], True)
        since = self.fault()
        self.kill_session_bus()
        self.restart_bus("session")
        self.notifier, self.notifier_mock = self.start_mock("notification_daemon", {}, False)
        self.assertTrue(wait_until(lambda: self.session.name_has_owner(base.TAVRIN), timeout=20), self.log_text())
        self.record("session bus killed (SIGKILL) and restarted", since,
                    "reconnected; com.velmar.Tavrin1 offered again; notifications reach the new bus; still armed")
        self.assertEqual(self.call("Status"), (True, "Tavrin is armed."))
        self.assertEqual(self.ours(), self.ARMED)
        # Notifications go to the new bus: a session turning inactive is told there.
        self.set_session_active(False)
        self.assertTrue(self.told(NOT_HELD_TITLE), self.notifications())
        self.assertIsNone(self.app.poll(), self.output())

    @unittest.skipUnless(shutil.which("Xvfb"), "needs Xvfb")
    def test_the_session_bus_killed_and_restarted_offers_the_tray_icon_again(self):
        tray = self.start_tray()
        display = desktop.start_xvfb(self)
        self.launch_on_plain_addresses(preferences={"onboardingCompleted": "true"},
                                       env_extra={"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        self.assertEqual(self.call("Arm")[0], True)
        self.assertTrue(wait_until(lambda: self.tray_tooltip(tray) == "Tavrin armed"), self.log_text())
        since = self.fault()
        self.kill_session_bus()
        self.restart_bus("session")
        tray = self.start_tray()
        # The icon on the new bus shows the state of the moment.
        self.assertTrue(wait_until(lambda: self.tray_tooltip(tray) == "Tavrin armed", timeout=20), self.log_text())
        self.record("session bus killed (SIGKILL) and restarted, with a tray on it", since,
                    "the tray icon made anew and registered with the new bus's tray, showing the arm")
        self.assertTrue(self.logged("status: the tray icon made anew for the new session bus connection"),
                        self.log_text())
        self.assertIsNone(self.app.poll(), self.output())

    # ---- preferences that are not ours ----

    def test_a_preferences_folder_that_is_a_link_is_refused_and_nothing_of_it_is_obeyed(self):
        elsewhere = os.path.join(self.home, "another-user")
        os.makedirs(elsewhere)
        foreign = "[General]\nstaysArmed=true\nlowBatteryDisarm=true\nlowBatteryDisarmPercent=50\n"
        with open(os.path.join(elsewhere, "Tavrin.conf"), "w") as f:
            f.write(foreign)
        os.makedirs(os.path.join(self.home, "config"))
        os.symlink(elsewhere, os.path.join(self.home, "config", "Tavrin"))
        since = self.fault()
        self.launch()
        self.assertTrue(self.told("Tavrin ignored its settings"), self.notifications())
        self.assertEqual(self.titles().count("Tavrin ignored its settings"), 1)
        self.assertEqual(self.call("Arm")[0], True)
        # Neither the low-battery threshold of 50 % (the charge is looked at before the lock is applied again) ...
        mark = len(self.log_lines())
        self.upower_mock.SetDeviceProperties(DISPLAY_DEVICE, {"Percentage": dbus.Double(40.0)})
        heard = ("re-applied tavrin flag after power-source change", "low battery")
        self.assertTrue(wait_until(lambda: any(line.startswith(heard) for line in self.log_lines()[mark:])),
                        self.log_text())
        self.assertFalse(self.logged("low battery"), self.log_text())
        self.assertEqual(self.ours(), self.ARMED)
        # ... nor staysArmed: opening the lid disarms.
        props = dbus.Interface(self.system.get_object(LOGIND, LOGIND_PATH), "org.freedesktop.DBus.Properties")
        props.Set(MANAGER, "LidClosed", dbus.Boolean(True))
        props.Set(MANAGER, "LidClosed", dbus.Boolean(False))
        self.assertTrue(wait_until(lambda: self.ours() == []), self.log_text())
        with open(os.path.join(elsewhere, "Tavrin.conf")) as f:
            self.assertEqual(f.read(), foreign)
        self.assertEqual(sorted(os.listdir(elsewhere)), ["Tavrin.conf"])
        self.record("preferences folder is a link to another user's folder", since,
                    "refused at launch: defaults in memory, one notification, the other folder untouched")

    def test_a_corrupt_preferences_file_is_kept_aside_before_a_change_drops_its_lines(self):
        folder = os.path.join(self.home, "config", "Tavrin")
        os.makedirs(folder)
        corrupt = b"[General\nstaysArmed=true\nthis line means nothing\n\xff\xfe\n"
        with open(os.path.join(folder, "Tavrin.conf"), "wb") as f:
            f.write(corrupt)
        since = self.fault()
        self.launch()
        self.assertEqual(self.call("Arm")[0], True)  # writes tavrinEnabled, rewriting the file
        self.assertEqual(self.call("Disarm")[0], True)
        with open(os.path.join(folder, "Tavrin.conf.bad"), "rb") as f:
            self.assertEqual(f.read(), corrupt)
        with open(os.path.join(folder, "Tavrin.conf"), "rb") as f:
            self.assertNotEqual(f.read(), corrupt)
        self.assertEqual(sum("kept a copy as" in line for line in self.log_lines()), 1, self.log_text())
        self.record("preferences file with lines that cannot be read", since,
                    "kept as Tavrin.conf.bad before the first write, logged once")

    # ---- arguments the interface does not take ----

    def test_an_arm_with_an_argument_it_does_not_take_is_refused_and_arms_nothing(self):
        self.launch()
        since = self.fault()
        with self.assertRaises(dbus.exceptions.DBusException) as refused:
            # Sent as it is, not shaped by the introspection data as a proxy's call would be.
            self.session.call_blocking(base.TAVRIN, base.TAVRIN_PATH, base.TAVRIN, "Arm", "s", ["x"], timeout=15)
        self.assertEqual(refused.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")
        self.assertEqual(self.call("Status"), (True, "Tavrin is disarmed."))
        self.assertEqual(self.ours(), [])
        self.record("Arm(\"x\"): an argument the method does not take", since,
                    "refused with org.freedesktop.DBus.Error.InvalidArgs; nothing armed")


def load_tests(loader, tests, pattern):
    # Only this file's cases: the fixture's own run in linux_backend_test.py.
    names = sorted(name for name in LinuxReliabilityTest.__dict__ if name.startswith("test_"))
    return unittest.TestSuite(LinuxReliabilityTest(name) for name in names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
