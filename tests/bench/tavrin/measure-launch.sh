#!/usr/bin/env bash
# Launch to the status item drawn, on a private Xvfb, against a bare Qt tray app: for each of RUNS rounds, in turn,
# the application as a returning user (its menu bar strip's first drawing), the bare app to its first event-loop
# turn, and the bare app with a strip of the bar's size to that strip's first drawing. Prints each series sorted and
# its median. Not part of the test suite.
#   tests/bench/tavrin/measure-launch.sh <build-dir> [runs]
# With CPU=N in the environment every launch runs on that one CPU (taskset); with OTHER=PATH another build of the
# application (say, main's before a change) is launched in each round too, in the same world.
set -euo pipefail
. "$(dirname "$0")/bench-world.sh"
# A desktop session has its bus: without one, Qt's tray icon and platform theme would start a bus daemon through
# dbus-launch during the measured launches.
if [ -z "${TAVRIN_LAUNCH_BENCH_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "needs dbus-run-session (dbus-daemon)" >&2; exit 1; }
    TAVRIN_LAUNCH_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
build=${1:?usage: measure-launch.sh <build-dir> [runs]}
runs=${2:-20}
app="$build/Tavrin.app/Contents/MacOS/Tavrin"
sim="$build/bin/tavrin-sim"
launcher="$build/tests/bench/tavrin/tavrin_launch_to_icon"
bare="$build/tests/bench/tavrin/tavrin_bare_tray_app"
for f in "$app" "$sim" "$launcher" "$bare"; do
    [ -x "$f" ] || { echo "build Tavrin, tavrin-sim, tavrin_launch_to_icon and tavrin_bare_tray_app first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")

work=$(mktemp -d /tmp/tavrin-launch-bench-XXXXXX)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb TAVRIN_PLATFORM=sim
benchWorld "$work"
unset TAVRIN_WATCHDOG
"$sim" defaults write onboardingCompleted -bool true >/dev/null
# One launch of each first, so that every measured one finds its files in the page cache and its state made.
"${pin[@]}" "$launcher" window "$app" >/dev/null
"${pin[@]}" "$launcher" stdout "$bare" >/dev/null
for i in $(seq "$runs"); do
    "${pin[@]}" "$launcher" window "$app" >>"$work/app"
    [ -n "${OTHER:-}" ] && "${pin[@]}" "$launcher" window "$OTHER" >>"$work/other"
    "${pin[@]}" "$launcher" stdout "$bare" >>"$work/bare"
    "${pin[@]}" "$launcher" window "$bare" --window >>"$work/bare-window"
done
# Each line: wall milliseconds, CPU milliseconds. A series as "wall (CPU)" sorted by wall time, and its medians.
series() { sort -n "$1" | awk '{ printf "%s (%s) ", $1, $2 }'; }
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
echo "launch, $runs runs each, load average $(cut -d' ' -f1 /proc/loadavg) at the end; wall ms (CPU ms by then)"
printf '  %s\n    %s\n' "Tavrin to its menu bar strip drawn:" "$(series "$work/app")"
[ -n "${OTHER:-}" ] && printf '  %s\n    %s\n' "the other build, the same:" "$(series "$work/other")"
printf '  %s\n    %s\n' "bare tray app to its first loop turn:" "$(series "$work/bare")"
printf '  %s\n    %s\n' "bare tray app to its strip drawn:" "$(series "$work/bare-window")"
for f in app other bare bare-window; do
    [ -s "$work/$f" ] || continue
    w=$(median "$work/$f" 1); c=$(median "$work/$f" 2)
    wb=$(median "$work/bare-window" 1); cb=$(median "$work/bare-window" 2)
    wl=$(median "$work/bare" 1); cl=$(median "$work/bare" 2)
    printf '  median %-12s wall %6s ms, CPU %6s ms; to the bare strip %s wall, %s CPU; to the bare loop turn %s wall, %s CPU\n' \
        "$f" "$w" "$c" "$(ratio "$w" "$wb")" "$(ratio "$c" "$cb")" "$(ratio "$w" "$wl")" "$(ratio "$c" "$cl")"
done
sed 's/^\[[^]]*\] //' "$XDG_DATA_HOME/Tavrin/diagnostics.log" | sort | uniq -c | sort -rn | sed 's/^/  log: /'
