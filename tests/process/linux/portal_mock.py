#!/usr/bin/python3
"""A desktop portal with global shortcuts, for tests: org.freedesktop.portal.GlobalShortcuts on the session bus.

CreateSession and BindShortcuts answer on their request objects as the portal does; a session's Close unbinds it.
The test drives it through com.velmar.tavrin.test.Portal: Activate(id) presses a bound shortcut, Bound() lists the
bound shortcuts as (session, id, preferred trigger), and Refuse(b) makes the next binds answer with response 1.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "com.velmar.tavrin.test.Portal"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.bound = [b for b in self.portal.bound if b[0] != self.path]
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.bound = []
        self.refuse = False
        self.sessions = []

    def answer(self, sender, token, response, results):
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)

        def emit():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(20, emit)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        self.sessions.append(Session(self.bus, session, self))
        return self.answer(sender, options["handle_token"], 0, {"session_handle": session})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        if self.refuse:
            return self.answer(sender, options["handle_token"], 1, {})
        for shortcut_id, properties in shortcuts:
            self.bound.append((str(session), str(shortcut_id), str(properties.get("preferred_trigger", ""))))
        return self.answer(sender, options["handle_token"], 0, {"shortcuts": dbus.Array(shortcuts,
                                                                                         signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def Activate(self, shortcut_id):
        for session, bound_id, _ in self.bound:
            if bound_id == shortcut_id:
                self.Activated(dbus.ObjectPath(session), bound_id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
                return True
        return False

    @dbus.service.method(CONTROL, in_signature="", out_signature="a(sss)")
    def Bound(self):
        return self.bound

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def Refuse(self, refuse):
        self.refuse = bool(refuse)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName(PORTAL, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    sys.exit(main())
