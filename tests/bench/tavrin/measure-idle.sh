#!/usr/bin/env bash
# Wake-ups and CPU time of the running application in one idle state, per thread, over a stretch: the voluntary
# context switches (each one a sleep that something ended) and scheduler run time of every thread, from the kernel's
# per-task figures. Wake-up counts do not depend on the machine's load; CPU time does. Not part of the test suite.
#   tests/bench/tavrin/measure-idle.sh <build-dir> <state> [seconds]
# States, on the simulated MacBook: gesture-on (disarmed, lid open, Option up), gesture-off (the gesture switched
# off), lid-shut (armed by the Shortcuts action, then the lid closed). Several runs may go side by side: each has a
# world of its own.
set -euo pipefail
. "$(dirname "$0")/bench-world.sh"
build=${1:?usage: measure-idle.sh <build-dir> <state> [seconds]}
state=${2:?usage: measure-idle.sh <build-dir> <state> [seconds]}
seconds=${3:-60}
app="$build/Tavrin.app/Contents/MacOS/Tavrin"
sim="$build/bin/tavrin-sim"
for f in "$app" "$sim"; do
    [ -x "$f" ] || { echo "build Tavrin and tavrin-sim first" >&2; exit 1; }
done
case "$state" in gesture-on | gesture-off | lid-shut) ;; *) echo "unknown state $state" >&2; exit 2 ;; esac

work=$(mktemp -d /tmp/tavrin-idle-bench-XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
benchWorld "$work"
export TAVRIN_PLATFORM=sim QT_QPA_PLATFORM=offscreen
unset TAVRIN_WATCHDOG DBUS_SESSION_BUS_ADDRESS

# A returning user: the first-run walkthrough (its window and clips) would otherwise run during the measurement.
"$sim" defaults write onboardingCompleted -bool true >/dev/null
[ "$state" = gesture-off ] && "$sim" defaults write gestureEnabled -bool false >/dev/null
"$app" >"$work/app.out" 2>&1 &
pid=$!
"$sim" wait-app 10 >/dev/null
log="$XDG_DATA_HOME/Tavrin/diagnostics.log"
until grep -q '\] launch$' "$log" 2>/dev/null; do sleep 0.1; done
if [ "$state" = lid-shut ]; then
    "$sim" action arm >/dev/null
    "$sim" lid close >/dev/null
    until grep -q 'pmset displaysleepnow' "$log" 2>/dev/null; do sleep 0.1; done # the lid shut handled
fi
sleep 5 # past the launch and the state change (the updater's first check comes a second after the launch)

# One line per thread: tid, name, CPU nanoseconds, voluntary context switches.
sample() {
    local t
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(cut -d' ' -f1 "$t/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
    done
}
sample >"$work/before"
sleep "$seconds"
sample >"$work/after"

echo "Tavrin, $state, over $seconds s ($(wc -l <"$work/after") threads):"
join "$work/before" "$work/after" | awk -v s="$seconds" '
    { cpu = $6 - $3; wakes = $7 - $4; tc += cpu; tw += wakes
      printf "  %-24s CPU %8.3f ms  wake-ups %6d\n", $2, cpu / 1e6, wakes }
    END { printf "  %-24s CPU %8.3f ms  wake-ups %6d  (%.2f/s)\n", "all threads", tc / 1e6, tw, tw / s }'
grep -c . "$log" | sed 's/^/  diagnostic log lines: /'
