#!/usr/bin/env bash
# What the first-run walkthrough costs, side by side with its floor, on a private Xvfb: CPU time per second, threads
# and resident memory of the application on the "How it works" step (two clips playing) against a bare QMediaPlayer
# and QVideoWidget per clip on the same files at the same sizes (tavrin_bare_clip_player), both over the same
# stretch; then the application's threads and memory a while after the walkthrough's Done closed its window, against
# a returning user's launch that never showed it (and one that opened its status menu once). Not part of the test
# suite.
#   tests/bench/tavrin/measure-walkthrough.sh <build-dir> [seconds] [settle-seconds]
# With CPU=N in the environment the application and the bare player run on that one CPU (taskset); with KEEP=DIR the
# applications' output and diagnostic logs are copied there at the end; with MAPPINGS=1 the resident memory that the
# walkthrough's process holds beyond the never-shown launch is listed by mapping.
set -euo pipefail
. "$(dirname "$0")/bench-world.sh"
build=${1:?usage: measure-walkthrough.sh <build-dir> [seconds] [settle-seconds]}
seconds=${2:-20}
settle=${3:-40} # after Done: longer than Qt's and GLib's idle worker threads live (30 s and 15 s)
root="$(cd "$(dirname "$0")/../../.." && pwd)"
app="$build/Tavrin.app/Contents/MacOS/Tavrin"
sim="$build/bin/tavrin-sim"
bare="$build/tests/bench/tavrin/tavrin_bare_clip_player"
for f in "$app" "$sim" "$bare"; do
    [ -x "$f" ] || { echo "build Tavrin, tavrin-sim and tavrin_bare_clip_player first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")

work=$(mktemp -d /tmp/tavrin-walkthrough-bench-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
    if [ -n "${KEEP:-}" ]; then
        mkdir -p "$KEEP"
        cp "$work"/*.out "$KEEP"/ 2>/dev/null || true
        for w in first returning menu; do
            [ -f "$work/$w/data/Tavrin/diagnostics.log" ] && cp "$work/$w/data/Tavrin/diagnostics.log" "$KEEP/$w-diagnostics.log"
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb TAVRIN_PLATFORM=sim
unset TAVRIN_WATCHDOG DBUS_SESSION_BUS_ADDRESS
tick=$(getconf CLK_TCK)

# A world of its own per launch, so that each is a first run or a returning user as asked.
world() {
    benchWorld "$work/$1"
}
cpuMs() { awk -v t="$tick" '{ printf "%d", ($14 + $15) * 1000 / t }' "/proc/$1/stat"; }
threads() { ls "/proc/$1/task" | wc -l; }
rssMiB() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# Resident memory split into the heap and other private memory, and mapped files (code and data of libraries).
rssParts() { awk '/^RssAnon/ { a = $2 } /^RssFile/ { f = $2 } END { printf "anonymous %.1f, files %.1f", a / 1024, f / 1024 }' "/proc/$1/status"; }
threadNames() { cat /proc/"$1"/task/*/comm | sort | uniq -c | awk '{ printf "%s%s x%d", sep, $2, $1; sep = ", " }'; }
tree() { "$sim" ui tree "Welcome to Tavrin" 2>/dev/null || true; }
waitFor() { # a command that must succeed within 30 s
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || { echo "timed out waiting for: $*" >&2; exit 1; }
        sleep 0.1
    done
}
playing() { tree | grep -q "video	tavrin-option	playing" && tree | grep -q "video	tavrin-lidclose	playing"; }
windowShown() { "$sim" ui windows | grep -q "Welcome to Tavrin	visible 1"; }
windowGone() { ! "$sim" ui windows | grep -q "Welcome to Tavrin	visible 1"; }
menuOpen() { "$sim" status | grep -qE "menu[[:space:]]+open"; }

world first
"${pin[@]}" "$app" >"$work/first.out" 2>&1 &
pid=$!
pids+=("$pid")
"$sim" wait-app 30 >/dev/null
waitFor windowShown
sleep 2
echo "walkthrough on its first step: $(threads "$pid") threads, $(rssMiB "$pid") MiB"
"$sim" ui press Continue >/dev/null
waitFor playing
"${pin[@]}" "$bare" "260x113:$root/resources/onboarding/tavrin-option.webm" \
    "260x130:$root/resources/onboarding/tavrin-lidclose.webm" >"$work/bare.out" 2>&1 &
barePid=$!
pids+=("$barePid")
sleep 3 # past the step's fade and the bare player's start
a0=$(cpuMs "$pid") b0=$(cpuMs "$barePid")
sleep "$seconds"
a1=$(cpuMs "$pid") b1=$(cpuMs "$barePid")
printf '%-44s %6.1f ms of CPU per s  %4d threads  %6s MiB\n' \
    "Tavrin, How it works (two clips)" "$(echo "($a1 - $a0) / $seconds" | bc -l)" "$(threads "$pid")" "$(rssMiB "$pid")"
printf '%-44s %6.1f ms of CPU per s  %4d threads  %6s MiB\n' \
    "bare QMediaPlayer + QVideoWidget, same files" "$(echo "($b1 - $b0) / $seconds" | bc -l)" "$(threads "$barePid")" \
    "$(rssMiB "$barePid")"
awk -v a="$((a1 - a0))" -v b="$((b1 - b0))" 'BEGIN { if (b > 0) printf "ratio (CPU): %.2f\n", a / b }'
kill "$barePid"
wait "$barePid" 2>/dev/null || true

# Through the remaining steps to Done, which closes the window.
until windowGone; do
    "$sim" ui press Continue >/dev/null 2>&1 || "$sim" ui press Done >/dev/null 2>&1 || true
    sleep 0.3
done
world returning
"$sim" defaults write onboardingCompleted -bool true >/dev/null
"${pin[@]}" "$app" >"$work/returning.out" 2>&1 &
other=$!
pids+=("$other")
"$sim" wait-app 30 >/dev/null
# And one that opened its status menu once, so drew text as any window does.
world menu
"$sim" defaults write onboardingCompleted -bool true >/dev/null
"${pin[@]}" "$app" >"$work/menu.out" 2>&1 &
menu=$!
pids+=("$menu")
"$sim" wait-app 30 >/dev/null
"$sim" click left >/dev/null
waitFor menuOpen
"$sim" menu close >/dev/null
sleep "$settle"
for p in "$pid" "$other" "$menu"; do
    case "$p" in
    "$pid") name="Tavrin, ${settle} s after the walkthrough's Done" ;;
    "$other") name="Tavrin, a returning user, as long up" ;;
    *) name="the same, its status menu opened once" ;;
    esac
    printf '%-44s %4d threads  %6s MiB  (%s MiB)\n    threads: %s\n' "$name" "$(threads "$p")" "$(rssMiB "$p")" \
        "$(rssParts "$p")" "$(threadNames "$p")"
done
# Where the walkthrough's process holds more than the launch that never showed it, by mapping (KiB).
if [ -n "${MAPPINGS:-}" ]; then
    for p in "$pid" "$other"; do
        awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF > 5 ? $6 : "[anonymous]") } /^Rss:/ { rss[name] += $2 }
             END { for (n in rss) print n, rss[n] }' "/proc/$p/smaps" | sort >"$work/mappings-$p"
    done
    join -a 1 -a 2 -e 0 -o 0,1.2,2.2 "$work/mappings-$pid" "$work/mappings-$other" |
        awk '{ d = $2 - $3; if (d >= 64 || d <= -64) printf "%7d KiB  %s (%d against %d)\n", d, $1, $2, $3 }' | sort -rn
fi
