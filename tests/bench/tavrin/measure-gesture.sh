#!/usr/bin/env bash
# The running application with the gesture on and Option up, side by side with a bare thread that sleeps 1/30 s in a
# loop, over the same stretch: CPU time and wake-ups per second of each process (all threads, from the kernel's
# per-task scheduler statistics). Then the sensor-to-override latency of the gesture. Not part of the test suite.
#   tests/bench/tavrin/measure-gesture.sh <build-dir> [seconds] [rounds]
# With CPU=N in the environment both processes run on that one CPU (taskset), so they meet the same load.
set -euo pipefail
. "$(dirname "$0")/bench-world.sh"
build=${1:?usage: measure-gesture.sh <build-dir> [seconds] [rounds]}
seconds=${2:-20}
rounds=${3:-30}
app="$build/Tavrin.app/Contents/MacOS/Tavrin"
sim="$build/bin/tavrin-sim"
bare="$build/tests/bench/tavrin/tavrin_bare_sleeper"
latency="$build/tests/bench/tavrin/tavrin_gesture_latency"
for f in "$app" "$sim" "$bare" "$latency"; do
    [ -x "$f" ] || { echo "build Tavrin, tavrin-sim, tavrin_bare_sleeper and tavrin_gesture_latency first" >&2; exit 1; }
done

pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")

work=$(mktemp -d /tmp/tavrin-gesture-bench-XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
benchWorld "$work"
export TAVRIN_PLATFORM=sim QT_QPA_PLATFORM=offscreen
unset TAVRIN_WATCHDOG

# A returning user: the first-run walkthrough (its window and clips) would otherwise run during the measurement.
"$sim" defaults write onboardingCompleted -bool true >/dev/null
"${pin[@]}" "$app" >"$work/app.out" 2>&1 &
pid=$!
"$sim" wait-app 10 >/dev/null
sleep 2 # past the launch

# CPU nanoseconds and wake-ups (voluntary context switches) of every thread of a process.
sample() {
    local p=$1 cpu=0 wakes=0 t
    for t in /proc/"$p"/task/*; do
        cpu=$((cpu + $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)))
        wakes=$((wakes + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)))
    done
    echo "$cpu $wakes"
}

# Outlives the stretch by far: reading the per-thread figures takes a while on a loaded machine.
"${pin[@]}" "$bare" "$((2 * seconds + 30))" &
barePid=$!
sleep 0.5
read -r appCpu0 appWakes0 < <(sample "$pid")
read -r bareCpu0 bareWakes0 < <(sample "$barePid")
sleep "$seconds"
read -r appCpu1 appWakes1 < <(sample "$pid")
read -r bareCpu1 bareWakes1 < <(sample "$barePid")
# Instructions do not depend on the machine's load the way CPU time does: counted over a second stretch of the same
# length when perf may count them (counting costs CPU time of its own). perf runs without hardware counters too (a
# virtual machine often has none) and then reports each event "<not supported>": no counts at all.
perfApp="" perfBare="" counters=0
if command -v perf >/dev/null; then
    perf stat -x, -e instructions:u -o "$work/perf-probe" true >/dev/null 2>&1 || true
    grep -Eq '^[0-9]+,' "$work/perf-probe" 2>/dev/null && counters=1
fi
if [ "$counters" = 1 ]; then
    perf stat -x, -e instructions:u,instructions:k -p "$pid" -o "$work/perf-app" -- sleep "$seconds" &
    perfApp=$!
    perf stat -x, -e instructions:u,instructions:k -p "$barePid" -o "$work/perf-bare" -- sleep "$seconds" &
    perfBare=$!
    wait "$perfApp" "$perfBare" || true
fi
kill "$barePid" 2>/dev/null || true
wait "$barePid" 2>/dev/null || true

threads=$(ls /proc/"$pid"/task | wc -l)
report() {
    awk -v name="$1" -v cpu="$2" -v wakes="$3" -v s="$seconds" \
        'BEGIN { printf "%-40s CPU %7.2f ms  (%.3f%% of a core)  wake-ups %6.1f/s\n", name, cpu / 1e6, cpu / 1e7 / s, wakes / s }'
}
echo "over ${seconds} s:"
report "Tavrin, gesture on, Option up ($threads threads)" "$((appCpu1 - appCpu0))" "$((appWakes1 - appWakes0))"
report "bare thread sleeping 1/30 s" "$((bareCpu1 - bareCpu0))" "$((bareWakes1 - bareWakes0))"
awk -v a="$((appCpu1 - appCpu0))" -v b="$((bareCpu1 - bareCpu0))" \
    'BEGIN { if (b > 0) printf "ratio (CPU): %.2f\n", a / b; else print "ratio (CPU): not available" }'
if [ -n "$perfApp" ]; then
    # Per tick at the bare thread's rate of 30 a second; user and kernel mode. A count perf could not take (a field
    # that is not a number) is not available rather than 0.
    awk -F, -v ticks="$((seconds * 30))" '
        FNR == 1 { n++ }
        $3 ~ /instructions:u/ && $1 ~ /^[0-9]+$/ { u[n] = $1 } $3 ~ /instructions:k/ && $1 ~ /^[0-9]+$/ { k[n] = $1 }
        function perTick(v) { return v == "" ? "not available" : sprintf("%.0f", v / ticks) }
        END {
            split("Tavrin|bare thread", name, "|")
            for (i = 1; i <= 2; i++)
                printf "%-40s instructions per tick: user %s  kernel %s\n", name[i], perTick(u[i]), perTick(k[i])
            if (u[1] == "" || k[1] == "" || u[2] == "" || k[2] == "" || u[2] + k[2] == 0)
                print "ratio (instructions): not available"
            else
                printf "ratio (instructions): %.2f\n", (u[1] + k[1]) / (u[2] + k[2])
        }' "$work/perf-app" "$work/perf-bare"
else
    echo "instructions per tick: not available (perf cannot count instructions on this machine)"
fi

echo "sensor sample to override set:"
"$latency" "$rounds"
