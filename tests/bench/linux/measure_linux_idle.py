#!/usr/bin/python3
"""Wake-ups and CPU time of the application on the Linux back end while armed with the lid shut, per thread, over a
stretch: python-dbusmock's logind and UPower on private buses (as the back end's process test has them), the
application armed over its D-Bus API, the lid shut through UPower's signal, then the kernel's per-task figures
(voluntary context switches, scheduler run time) read before and after. Not part of the test suite.

    /usr/bin/python3 tests/bench/linux/measure_linux_idle.py <build-dir> [seconds] [--no-upower] [--no-thermal]

--no-upower stops UPower after the lid is shut, so the lid is then polled from logind. --no-thermal switches the
thermal safety off (while armed with the lid shut it hears the kernel's thermal events and reads this machine's
thermal zones, polling them every 30 s only where the events cannot see a change).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus
import dbusmock

LOGIND, LOGIND_PATH, MANAGER = "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"
UPOWER, UPOWER_PATH = "org.freedesktop.UPower", "/org/freedesktop/UPower"
TAVRIN, TAVRIN_PATH = "com.velmar.Tavrin1", "/com/velmar/Tavrin1"


def wait_until(predicate, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def threads(pid):
    """{tid: (name, cpu ns, voluntary switches)}"""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        with open(f"{base}/comm") as f:
            name = f.read().strip()
        with open(f"{base}/schedstat") as f:
            cpu = int(f.read().split()[0])
        with open(f"{base}/status") as f:
            switches = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        out[tid] = (name, cpu, switches)
    return out


class Run(dbusmock.DBusTestCase):
    pass


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0]
    seconds = float(args[1]) if len(args) > 1 else 60.0
    app = os.path.join(build, "Tavrin.app", "Contents", "MacOS", "Tavrin")
    home = tempfile.mkdtemp(prefix="tavrin-linux-idle-")
    processes = []
    Run.start_system_bus()
    Run.start_session_bus()
    system = Run.get_dbus(system_bus=True)
    session = Run.get_dbus(system_bus=False)
    try:
        p, logind = Run.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL, system_bus=True)
        processes.append(p)
        logind.AddProperty(MANAGER, "LidClosed", dbus.Boolean(False))
        logind.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "tester", True)
        upower_process, _ = Run.spawn_server_template("upower", {"OnBattery": False}, stdout=subprocess.DEVNULL,
                                                      system_bus=True)
        processes.append(upower_process)
        config = os.path.join(home, "config")
        os.makedirs(os.path.join(config, "Tavrin"))
        with open(os.path.join(config, "Tavrin", "Tavrin.conf"), "w") as f:
            f.write("[General]\nonboardingCompleted=true\n")
            if "--no-thermal" in sys.argv:
                f.write("thermalDisarm=false\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_CONFIG_HOME": config,
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": home, "XDG_SESSION_ID": "c1",
               "TAVRIN_PLATFORM": "linux", "QT_QPA_PLATFORM": "offscreen",
               "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        out = open(os.path.join(home, "tavrin.out"), "w")
        tavrin = subprocess.Popen([app], env=env, stdout=out, stderr=subprocess.STDOUT)
        processes.append(tavrin)
        assert wait_until(lambda: session.name_has_owner(TAVRIN)), "the application did not come up"
        proxy = session.get_object(TAVRIN, TAVRIN_PATH)
        proxy.get_dbus_method("Arm", TAVRIN)(timeout=15)
        logind.Set(MANAGER, "LidClosed", dbus.Boolean(True), dbus_interface="org.freedesktop.DBus.Properties")
        dbus.Interface(system.get_object(UPOWER, UPOWER_PATH), "org.freedesktop.DBus.Properties").Set(
            UPOWER, "LidIsClosed", dbus.Boolean(True))
        if "--no-upower" in sys.argv:
            upower_process.terminate()
            upower_process.wait()
            processes.remove(upower_process)
        time.sleep(5.0)  # past the arm, the lid and the launch's own work
        before = threads(tavrin.pid)
        time.sleep(seconds)
        after = threads(tavrin.pid)
        text, _ = proxy.get_dbus_method("Status", TAVRIN)(timeout=15)
        label = "armed, lid shut" + (", no UPower" if "--no-upower" in sys.argv else "") + (
            ", thermal safety off" if "--no-thermal" in sys.argv else "")
        print(f"Tavrin on the Linux back end, {label}, over {seconds:.0f} s ({len(after)} threads; {text})")
        total_cpu = total_wakes = 0
        for tid, (name, cpu, wakes) in sorted(after.items()):
            cpu0, wakes0 = before.get(tid, (name, 0, 0))[1:]
            total_cpu += cpu - cpu0
            total_wakes += wakes - wakes0
            print(f"  {name:24} CPU {(cpu - cpu0) / 1e6:8.3f} ms  wake-ups {wakes - wakes0:6d}")
        print(f"  {'all threads':24} CPU {total_cpu / 1e6:8.3f} ms  wake-ups {total_wakes:6d}  "
              f"({total_wakes / seconds:.2f}/s)")
    finally:
        for p in reversed(processes):
            p.terminate()
            p.wait()
        for attr in ("system_bus_pid", "session_bus_pid"):
            pid = getattr(dbusmock.DBusTestCase, attr, None)
            if pid:
                Run.stop_dbus(pid)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
