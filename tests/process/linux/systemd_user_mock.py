"""python-dbusmock template: the user's systemd service manager on the session bus, as much of it as Tavrin uses.

Unit files are read from CONFIG_HOME/systemd/user. Enabling records the unit; starting a unit whose file exists
runs a stand-in for its ExecStart (parameter "stand_in", an argv; by default a long sleep), so the unit's MainPID is
a real process. A stand-in that exits leaves its unit inactive (the watchdog stands down with status 0, which
Restart=on-failure does not restart). Stand-ins die with the mock.
"""

import ctypes
import os
import signal
import subprocess

import dbus
from gi.repository import GLib

from dbusmock import mockobject

BUS_NAME = "org.freedesktop.systemd1"
MAIN_OBJ = "/org/freedesktop/systemd1"
MAIN_IFACE = "org.freedesktop.systemd1.Manager"
UNIT_IFACE = "org.freedesktop.systemd1.Unit"
SERVICE_IFACE = "org.freedesktop.systemd1.Service"
SYSTEM_BUS = False

_PR_SET_PDEATHSIG = 1


def load(mock, parameters):
    mock.config_home = parameters["config_home"]
    mock.stand_in = list(parameters.get("stand_in", ["sleep", "600"]))
    mock.enabled = set()
    mock.units = {}
    mock.processes = {}
    mock.next_job = 1
    mock.AddProperties(MAIN_IFACE, {"Version": "v252"})
    GLib.timeout_add(100, lambda: _reap(mock))


def _unit_file(mock, name):
    return os.path.join(mock.config_home, "systemd", "user", str(name))


def _unit_path(name):
    return MAIN_OBJ + "/unit/" + "".join(c if c.isalnum() else "_%02x" % ord(c) for c in str(name))


def _no_such_unit(name):
    return dbus.exceptions.DBusException("Unit %s not loaded." % name, name="org.freedesktop.systemd1.NoSuchUnit")


def _job(mock):
    path = "%s/job/%d" % (MAIN_OBJ, mock.next_job)
    mock.next_job += 1
    return dbus.ObjectPath(path)


def _unit(mock, name):
    name = str(name)
    if name not in mock.units:
        path = _unit_path(name)
        mock.AddObject(path, UNIT_IFACE, {"Id": name, "LoadState": "loaded", "ActiveState": "inactive"}, [])
        mockobject.objects[path].AddProperties(SERVICE_IFACE, {"MainPID": dbus.UInt32(0)})
        mock.units[name] = path
    return mockobject.objects[mock.units[name]]


def _set_state(mock, name, state, pid):
    unit = _unit(mock, name)
    unit.UpdateProperties(UNIT_IFACE, {"ActiveState": state})
    unit.UpdateProperties(SERVICE_IFACE, {"MainPID": dbus.UInt32(pid)})


def _reap(mock):
    for name, process in list(mock.processes.items()):
        if process.poll() is not None:
            del mock.processes[name]
            _set_state(mock, name, "inactive", 0)
    return True


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="s")
def GetUnitFileState(self, name):
    if not os.path.exists(_unit_file(self, name)):
        raise dbus.exceptions.DBusException("No such file or directory", name="org.freedesktop.DBus.Error.FileNotFound")
    return "enabled" if str(name) in self.enabled else "disabled"


@dbus.service.method(MAIN_IFACE, in_signature="", out_signature="")
def Reload(self):
    pass


@dbus.service.method(MAIN_IFACE, in_signature="asbb", out_signature="ba(sss)")
def EnableUnitFiles(self, files, _runtime, _force):
    changes = []
    for name in files:
        if not os.path.exists(_unit_file(self, name)):
            raise dbus.exceptions.DBusException("Unit file %s does not exist." % name,
                                                name="org.freedesktop.DBus.Error.FileNotFound")
        self.enabled.add(str(name))
        changes.append(("symlink", "graphical-session.target.wants/" + str(name), _unit_file(self, name)))
    return (True, changes)


@dbus.service.method(MAIN_IFACE, in_signature="asb", out_signature="a(sss)")
def DisableUnitFiles(self, files, _runtime):
    for name in files:
        self.enabled.discard(str(name))
    return []


@dbus.service.method(MAIN_IFACE, in_signature="ss", out_signature="o")
def StartUnit(self, name, _mode):
    name = str(name)
    if not os.path.exists(_unit_file(self, name)):
        raise _no_such_unit(name)
    process = self.processes.get(name)
    if process is None or process.poll() is not None:
        process = subprocess.Popen(self.stand_in, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.processes[name] = process
    _set_state(self, name, "active", process.pid)
    return _job(self)


@dbus.service.method(MAIN_IFACE, in_signature="ss", out_signature="o")
def StopUnit(self, name, _mode):
    name = str(name)
    if name not in self.units:
        raise _no_such_unit(name)
    process = self.processes.pop(name, None)
    if process is not None:
        process.terminate()
        process.wait()
    _set_state(self, name, "inactive", 0)
    return _job(self)


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="o")
def GetUnit(self, name):
    name = str(name)
    if name not in self.units:
        raise _no_such_unit(name)
    return dbus.ObjectPath(self.units[name])
