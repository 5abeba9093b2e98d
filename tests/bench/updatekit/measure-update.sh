#!/usr/bin/env bash
# The running application against a hostile update server on loopback (docs/update-benchmark.md). Not part of the
# test suite.
#   tests/bench/updatekit/measure-update.sh <build-dir> [rounds]
# 1. Peak resident size of the whole application (/usr/bin/time) through one user's check of a feed that offers
#    nothing ("idle") and of one whose only item has a 100 kB version ("long-fields"), each shown in its window.
# 2. Disarm latency: with a user's check waiting for release notes that arrive a few bytes at a time (255 KiB of
#    nested markup over about 6 s), the machine is armed and disarmed through the Shortcuts action, and each disarm
#    is timed from the request to its answer; then the same with no update session, as the baseline. Both include
#    starting tavrin-sim.
set -euo pipefail
build=${1:?usage: measure-update.sh <build-dir> [rounds]}
rounds=${2:-20}
bundle="$build/Tavrin.app"
sim="$build/bin/tavrin-sim"
sign=${SIGN:-$build/bin/tavrin-sign-update} # SIGN: another build's tool
for f in "$bundle/Contents/MacOS/Tavrin" "$sim" "$sign"; do
    [ -x "$f" ] || { echo "build Tavrin, tavrin-sim and tavrin-sign-update first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tavrin-update-bench-XXXXXX)
pid=""
timer=""
server=""
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    [ -n "$server" ] && kill -TERM "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The feed server: files from one folder; /notes.html is sent a slice at a time.
cat >"$work/server.py" <<'EOF'
import http.server, os, sys, time
root, notes_seconds = sys.argv[1], float(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = os.path.join(root, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.path != "/notes.html":
            self.wfile.write(body)
            return
        slices = 120
        step = max(1, len(body) // slices)
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(notes_seconds / slices)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
mkdir -p "$work/site"
python3 "$work/server.py" "$work/site" 6 >"$work/port" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

"$sign" generate-keys "$work/signing.key" >/dev/null
key=$("$sign" public-key "$work/signing.key")

# The installed copy: its feed is the server, its key ours.
installed="$work/Applications/Tavrin.app"
mkdir -p "$work/Applications"
cp -a "$bundle" "$installed"
python3 - "$installed/Contents/Info.plist" "$base/appcast.xml" "$key" <<'EOF'
import plistlib, sys
path, feed, key = sys.argv[1:4]
with open(path, "rb") as f:
    info = plistlib.load(f)
info["TavrinUpdateFeedURL"] = feed
info["TavrinUpdatePublicKey"] = key
with open(path, "wb") as f:
    plistlib.dump(info, f)
EOF

publish() { # VERSION [NOTES_LINK]
    local notes=""
    [ -n "${2:-}" ] && notes="<appcast:releaseNotesLink>$2</appcast:releaseNotesLink>"
    printf '<rss version="2.0" xmlns:appcast="urn:tavrin:appcast"><channel><item><title>Tavrin</title>%s' "$notes" \
        >"$work/site/appcast.xml"
    printf '<appcast:version>%s</appcast:version><enclosure url="%s/none.tar.gz" length="10" type="application/gzip" appcast:edSignature="AAAA"/></item></channel></rss>' \
        "$1" "$base" >>"$work/site/appcast.xml"
    "$sign" sign "$work/signing.key" "$work/site/appcast.xml" >"$work/site/appcast.xml.sig"
}

log() { cat "$work/data/Tavrin/diagnostics.log" 2>/dev/null || true; }
waitForLog() { # PATTERN [SECONDS]
    local deadline=$((SECONDS + ${2:-30}))
    until log | grep -qE -- "$1"; do
        [ $SECONDS -lt $deadline ] || { echo "no \"$1\" in the log" >&2; return 1; }
        sleep 0.1
    done
}

# A fresh machine for each run, past the walkthrough and with today's scheduled check done, so only the checks
# asked for run; the application under /usr/bin/time.
launch() {
    rm -rf "$work/home" "$work/data" "$work/runtime" "$work/sim"
    mkdir -p "$work/home" "$work/data" "$work/runtime" "$work/sim"
    chmod 700 "$work/runtime" "$work/sim"
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" TAVRIN_SIM_DIR="$work/sim"
    export TAVRIN_PLATFORM=sim QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    unset TAVRIN_WATCHDOG
    "$sim" defaults write onboardingCompleted -bool true >/dev/null
    printf '{"automaticChecks": true, "automaticDownloads": false, "lastScheduledCheck": "%s"}' \
        "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$work/sim/updates.json"
    /usr/bin/time -f "%M" -o "$work/peak" "$installed/Contents/MacOS/Tavrin" >"$work/app.out" 2>&1 &
    timer=$!
    pid=$("$sim" wait-app 20)
    waitForLog "update: updater started"
    sleep 2 # past the launch
}
quit() {
    kill -TERM "$pid"
    wait "$timer" || true
    pid=""
}

echo "peak resident size through one user's check (KiB):"
for mode in idle long-fields; do
    if [ "$mode" = idle ]; then publish 1; else publish "$(head -c 100000 /dev/zero | tr '\0' 9)"; fi
    launch
    "$sim" updates check >/dev/null
    waitForLog "update: (up to date|FAILED|found)"
    # Once the main thread answers again, what the answer costs has been spent (its window is laid out).
    waitFor=$((SECONDS + 120))
    until "$sim" action status >/dev/null 2>&1 || [ $SECONDS -ge $waitFor ]; do sleep 0.5; done
    sleep 1
    quit
    echo "  $mode: $(tail -n1 "$work/peak")  ($(log | grep -E 'update: (up to date|FAILED|found)' | tail -n1 | cut -c1-120))"
done

# Disarms timed, in milliseconds, each after an arm: `rounds` of them, or while the offer has not shown yet.
offerShown() { "$sim" ui windows | grep -q "^Update Available"$'\t'"visible 1"; }
# A disarm tavrin-sim gave up on (no answer within its 10 s) counts as that long, marked unanswered. The wait for the
# offer ends after MAX_SECONDS (default 60).
disarms() { # until-offer|rounds
    local i=0 t0 t1 unanswered stop=$((SECONDS + ${MAX_SECONDS:-60}))
    while [ $i -lt "$rounds" ] || { [ "$1" = until-offer ] && [ $SECONDS -lt $stop ] && ! offerShown; }; do
        "$sim" action arm >/dev/null 2>&1 || true
        t0=$(date +%s%N)
        unanswered=0
        "$sim" action disarm >/dev/null 2>&1 || unanswered=1
        t1=$(date +%s%N)
        echo "$(((t1 - t0) / 1000000)) $unanswered"
        i=$((i + 1))
    done
}
summary() {
    sort -n | awk '{ v[NR] = $1; u += $2 } END {
        printf "median %d ms, max %d ms (%d disarms", v[int((NR + 1) / 2)], v[NR], NR
        if (u > 0) printf ", %d unanswered", u
        printf ")\n" }'
}

python3 -c 'import sys; sys.stdout.write("<table><tr><td><div><b><i>" * (255 * 1024 // 26) + "tail")' \
    >"$work/site/notes.html"
publish 2 "$base/notes.html"
launch
started=$(date +%s%N)
"$sim" updates check >/dev/null
waitForLog "update: found"
echo "disarm latency while hostile notes arrive: $(disarms until-offer | summary)"
if offerShown; then
    echo "  the offer showed $((($(date +%s%N) - started) / 1000000)) ms after the check was asked for"
    "$sim" ui press "Remind Me Later" >/dev/null
else
    echo "  no offer on screen $((($(date +%s%N) - started) / 1000000)) ms after the check was asked for"
    # How long the main thread stays away (at most FREEZE_SECONDS, default 300).
    waitFor=$((SECONDS + ${FREEZE_SECONDS:-300}))
    until "$sim" action status >/dev/null 2>&1 || [ $SECONDS -ge $waitFor ]; do sleep 0.5; done
    echo "  the application answered again $((($(date +%s%N) - started) / 1000000)) ms after the check was asked for"
    "$sim" ui press "Remind Me Later" >/dev/null 2>&1 || true
fi
echo "disarm latency with no update session: $(disarms rounds | summary)"
quit
