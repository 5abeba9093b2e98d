#!/usr/bin/env bash
# Measures the watchdog's CPU time and peak resident memory while it follows a live application, with
# /usr/bin/time. Not part of the test suite.
#   tests/bench/watchdog/measure-watchdog.sh <build-dir> [seconds]
# The build directory must have the targets TavrinWatchdog and watchdog_process_tests built (the latter builds the
# test bundle with the stand-in application).
set -euo pipefail
build=${1:?usage: measure-watchdog.sh <build-dir> [seconds]}
seconds=${2:-30}
macos="$build/tests/process/watchdog/TestBundle/Tavrin.app/Contents/MacOS"
[ -x "$macos/Tavrin" ] && [ -x "$macos/TavrinWatchdog" ] || { echo "build watchdog_process_tests first" >&2; exit 1; }

work=$(mktemp -d /tmp/tavrin-watchdog-bench-XXXXXX)
app=""
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/data" "$work/control"
export HOME="$work/home" XDG_DATA_HOME="$work/data" TAVRIN_TESTAPP_DIR="$work/control"
unset TAVRIN_WATCHDOG

"$macos/Tavrin" &
app=$!
for _ in $(seq 100); do
    [ -s "$work/data/Tavrin/tavrin.pid" ] && break
    sleep 0.05
done

/usr/bin/time -o "$work/time" -f "%e %U %S %M" "$macos/TavrinWatchdog" &
timer=$!
sleep 1
watchdog=$(pgrep -P "$timer" -x TavrinWatchdog)
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$watchdog/status"; }
before=$(switches)
sleep "$((seconds - 1))"
after=$(switches)
kill -TERM "$app"   # a clean quit: the watchdog stands down
wait "$app" || true
app=""
wait "$timer"

read -r elapsed user sys maxrss < "$work/time"
echo "followed for ${seconds} s: elapsed ${elapsed} s, user ${user} s, system ${sys} s, peak RSS ${maxrss} KiB"
echo "wake-ups (voluntary context switches) while following: $((after - before))"
grep -o 'watchdog: .*' "$work/data/Tavrin/diagnostics.log"
