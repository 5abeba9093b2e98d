#!/usr/bin/env bash
# Where the gesture's idle cost over a bare 30 Hz thread comes from. Several variants run at the same time, each on a
# CPU of its own beside a bare thread of its own (as measure-gesture.sh with CPU=N), and the assignments rotate over
# the CPUs so that every variant meets every CPU. Per run: each variant's CPU time per tick and its bare thread's, and
# their ratio; at the end the mean ratio of each variant. Not part of the test suite.
#   tests/bench/tavrin/measure-gesture-split.sh <build-dir> [seconds] [rotations] [before-build-dir]
# Variants: "bare" (a second bare thread: the spread of the method itself), "deadline" (the bare thread waiting on the
# sampler's WakeWord deadline with its leeway), "queue" (the sampler's worker queue with an empty handler), "driver"
# (the lid driver alone on its worker, Option up: umbrakit_sampler_idle gated), "app" (the application, gesture on,
# Option up). A before-build-dir adds its driver and application as "driver-before" and "app-before".
# CPUS="3 4 5 ..." picks the CPUs (default: one per variant from CPU 3 on).
set -euo pipefail
. "$(dirname "$0")/bench-world.sh"
build=${1:?usage: measure-gesture-split.sh <build-dir> [seconds] [rotations] [before-build-dir]}
seconds=${2:-15}
rotations=${3:-4}
before=${4:-}
bare="$build/tests/bench/tavrin/tavrin_bare_sleeper"
idle="$build/tests/bench/umbrakit/umbrakit_sampler_idle"
dirs=("$build")
[ -n "$before" ] && dirs+=("$before")
for d in "${dirs[@]}"; do
    for f in "$d/Tavrin.app/Contents/MacOS/Tavrin" "$d/bin/tavrin-sim" "$d/tests/bench/umbrakit/umbrakit_sampler_idle"; do
        [ -x "$f" ] || { echo "build Tavrin, tavrin-sim, umbrakit_sampler_idle and tavrin_bare_sleeper in $d" >&2; exit 1; }
    done
done
[ -x "$bare" ] || { echo "build tavrin_bare_sleeper first" >&2; exit 1; }

long=$((seconds + 60)) # every variant outlives its stretch
labels=(bare deadline queue driver app)
commands=("$bare $long" "$bare $long deadline" "$idle $long queue" "$idle $long gated" "app $build")
if [ -n "$before" ]; then
    labels+=(driver-before app-before)
    commands+=("$before/tests/bench/umbrakit/umbrakit_sampler_idle $long gated" "app $before")
fi
n=${#labels[@]}
if [ -n "${CPUS:-}" ]; then
    read -ra cpus <<<"$CPUS"
else
    cpus=()
    for ((i = 0; i < n; i++)); do cpus+=($((3 + i))); done
fi
[ "${#cpus[@]}" -ge "$n" ] || { echo "CPUS needs $n CPUs" >&2; exit 2; }

work=$(mktemp -d /tmp/tavrin-gesture-split-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The application in a world of its own: a returning user, so that the walkthrough does not run.
startApp() {
    local dir=$1 cpu=$2 world
    world=$(mktemp -d "$work/app-XXXXXX")
    (
        benchWorld "$world"
        export TAVRIN_PLATFORM=sim QT_QPA_PLATFORM=offscreen
        unset TAVRIN_WATCHDOG
        "$dir/bin/tavrin-sim" defaults write onboardingCompleted -bool true >/dev/null
        exec taskset -c "$cpu" "$dir/Tavrin.app/Contents/MacOS/Tavrin" >"$world/app.out" 2>&1
    ) &
    pids+=($!)
}

# CPU nanoseconds of every thread of a process.
cpuOf() {
    local cpu=0 t
    for t in /proc/"$1"/task/*; do
        cpu=$((cpu + $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)))
    done
    echo "$cpu"
}

declare -A sum
for ((r = 0; r < rotations; r++)); do
    pids=()
    variant=() baseline=() where=()
    for ((i = 0; i < n; i++)); do
        cpu=${cpus[$(((i + r) % n))]}
        where+=("$cpu")
        read -ra cmd <<<"${commands[$i]}"
        if [ "${cmd[0]}" = app ]; then
            startApp "${cmd[1]}" "$cpu"
        else
            taskset -c "$cpu" "${cmd[@]}" >/dev/null 2>&1 &
            pids+=($!)
        fi
        variant+=("${pids[-1]}")
    done
    sleep 4 # past the launches
    for ((i = 0; i < n; i++)); do
        taskset -c "${where[$i]}" "$bare" "$long" &
        pids+=($!)
        baseline+=($!)
    done
    sleep 0.5
    declare -A c0=()
    for p in "${variant[@]}" "${baseline[@]}"; do c0[$p]=$(cpuOf "$p"); done
    sleep "$seconds"
    line="load $(cut -d' ' -f1 /proc/loadavg):"
    for ((i = 0; i < n; i++)); do
        a=$(($(cpuOf "${variant[$i]}") - ${c0[${variant[$i]}]}))
        b=$(($(cpuOf "${baseline[$i]}") - ${c0[${baseline[$i]}]}))
        ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
        line+=$(awk -v l="${labels[$i]}" -v c="${where[$i]}" -v a="$a" -v b="$b" -v s="$seconds" -v q="$ratio" \
            'BEGIN { printf "  %s@%s %.1f/%.1f us %s", l, c, a / s / 30e3, b / s / 30e3, q }')
        sum[$i]=$(awk -v a="${sum[$i]:-0}" -v b="$ratio" 'BEGIN { print a + b }')
    done
    echo "$line"
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "${work:?}"/app-*
done
out="mean ratio over $rotations runs:"
for ((i = 0; i < n; i++)); do
    out+=$(awk -v l="${labels[$i]}" -v a="${sum[$i]}" -v r="$rotations" 'BEGIN { printf "  %s %.3f", l, a / r }')
done
echo "$out"
