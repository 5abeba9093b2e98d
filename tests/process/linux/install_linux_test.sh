#!/usr/bin/env bash
# install-linux into a fresh HOME whose path holds a space, a quote, "&" and "|": every entry validates, the unit
# verifies, the desktop resolves tavrin: URLs to our handler, "Open at login" switched off stays off over a
# reinstall, and --uninstall (after the application wrote its own files) leaves that HOME exactly as it found it.
# Usage: install_linux_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
top="$(mktemp -d "${TMPDIR:-/tmp}/tavrin-install-XXXXXX")"
trap 'rm -rf "$top"' EXIT
home="$top/a home's & more|here"
mkdir -p "$home/.config/autostart" "$home/.local/share" "$top/runtime"
chmod 700 "$top/runtime"
echo "kept" >"$home/.config/autostart/someone-else.desktop"
before="$(cd "$home" && find . | sort)"

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate systemd-analyze gio xdg-mime update-desktop-database; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap installs it)"
done

export HOME="$home" XDG_RUNTIME_DIR="$top/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS
install() { "$source_dir/scripts/install-linux" "$build_dir" >/dev/null; }
# No user manager here: systemctl --user fails and the unit is only written.
install

applications="$home/.local/share/applications"
login="$home/.config/autostart/com.velmar.tavrin.desktop"
unit="$home/.config/systemd/user/com.velmar.tavrin.agent.service"
prefix="$home/.local/lib/tavrin"
for f in "$prefix/Tavrin.app/Contents/MacOS/Tavrin" "$prefix/Tavrin.app/Contents/MacOS/TavrinWatchdog" \
    "$prefix/bin/tavrinctl" "$applications/com.velmar.tavrin.desktop" "$applications/com.velmar.tavrin-url.desktop" \
    "$login" "$unit" "$home/.local/share/dbus-1/services/com.velmar.Tavrin1.service"; do
    [ -e "$f" ] || fail "$f was not installed"
done
for entry in "$applications/com.velmar.tavrin.desktop" "$applications/com.velmar.tavrin-url.desktop" "$login"; do
    desktop-file-validate "$entry" || fail "$entry does not validate"
done
grep -q "^Actions=arm;disarm;toggle;status;$" "$applications/com.velmar.tavrin.desktop" || fail "no desktop actions"
systemd-analyze --user verify "$unit" || fail "the unit does not verify"
grep -q "^Restart=on-failure$" "$unit" || fail "no Restart=on-failure"

# The desktop's two ways of finding the handler both end at ours. xdg-mime (xdg-utils 1.1.3) splits its data
# folders at spaces, so it is pointed at this HOME's through a link whose path has none.
gio mime x-scheme-handler/tavrin | grep -q "Default application for .*: com.velmar.tavrin-url.desktop" ||
    fail "gio finds no handler for tavrin: $(gio mime x-scheme-handler/tavrin)"
ln -s "$home/.local/share" "$top/data"
handler="$(XDG_DATA_HOME="$top/data" xdg-mime query default x-scheme-handler/tavrin)"
rm "$top/data"
[ "$handler" = "com.velmar.tavrin-url.desktop" ] || fail "xdg-mime finds \"$handler\" for tavrin:"

# The handler's command line runs this copy's tavrinctl with the URL, whatever the path holds: ask the desktop's
# own parser (GLib) for the argv it would run.
argv="$(python3 - "$applications/com.velmar.tavrin-url.desktop" <<'EOF'
import shlex, sys, configparser
p = configparser.RawConfigParser(interpolation=None)
p.optionxform = str
p.read(sys.argv[1])
exec_line = p["Desktop Entry"]["Exec"]
# This path holds no backslash, so the key file's string escapes change nothing; the Exec quoting is a POSIX
# shell's double quotes.
print("\n".join(a.replace("%%", "%") for a in shlex.split(exec_line)))
EOF
)"
[ "$(printf '%s\n' "$argv" | head -1)" = "$prefix/bin/tavrinctl" ] || fail "the handler runs \"$argv\""

# Open at login switched off (the application removes its entry when no system entry exists) stays off over a
# reinstall; switched on again (the application's writer) it stays on.
rm "$login"
install
[ ! -e "$login" ] || fail "a reinstall switched Open at login back on"
"$build_dir/bin/tavrin-desktop-files" login --app "$prefix/Tavrin.app/Contents/MacOS/Tavrin" >"$login"
install
[ -e "$login" ] || fail "a reinstall switched Open at login off"

# What the running application writes for itself: the watchdog's autostart fallback and the unit's enablement.
"$build_dir/bin/tavrin-desktop-files" login --app "$prefix/Tavrin.app/Contents/MacOS/TavrinWatchdog" \
    >"$home/.config/autostart/com.velmar.tavrin.agent.desktop"
ln -s "$unit" "$home/.config/systemd/user/graphical-session.target.wants/com.velmar.tavrin.agent.service"

"$source_dir/scripts/install-linux" --uninstall >/dev/null
after="$(cd "$home" && find . | sort)"
[ "$before" = "$after" ] || fail "uninstall left a different tree:
$(diff <(echo "$before") <(echo "$after") || true)"
[ "$(cat "$home/.config/autostart/someone-else.desktop")" = "kept" ] || fail "another program's file was touched"
echo "install-linux: install, Open at login off and on, and uninstall hold"
