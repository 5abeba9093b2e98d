#!/usr/bin/env bash
# install-linux into throwaway HOMEs whose paths hold a space, a quote, "&" and "|", one fresh and one lived in
# (another program's URL handler with its MIME cache and autostart entry, and a packaged login entry in the system
# folder): every entry validates, the unit verifies, the desktop resolves tavrin: URLs to our handler, "Open at
# login" switched off and on through the application's own login item holds over a reinstall, and --uninstall (after
# the application wrote its own files) leaves that HOME exactly as it found it, contents included.
# Usage: install_linux_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
. "$(dirname "$0")/tree_snapshot.sh"
require_tools desktop-file-validate systemd-analyze gio xdg-mime update-desktop-database python3 sha256sum
top="$(mktemp -d "${TMPDIR:-/tmp}/tavrin-install-XXXXXX")"
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
writer="$build_dir/bin/tavrin-desktop-files"

# The argv the desktop would run for an entry's Exec line, one argument a line.
exec_argv() {
    python3 - "$1" <<'PY'
import shlex, sys, configparser
p = configparser.RawConfigParser(interpolation=None)
p.optionxform = str
p.read(sys.argv[1])
# These paths hold no backslash, so the key file's string escapes change nothing; the Exec quoting is a POSIX
# shell's double quotes.
print("\n".join(a.replace("%%", "%") for a in shlex.split(p["Desktop Entry"]["Exec"])))
PY
}

check_home() { # NAME SYSTEM_CONFIG_DIR
    local home="$top/$1 home's & more|here"
    export HOME="$home" XDG_RUNTIME_DIR="$top/runtime-$1" XDG_CONFIG_DIRS="$2"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS
    mkdir -p "$home/.local/share" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    if [ "$1" = lived-in ]; then
        mkdir -p "$home/.config/autostart" "$home/.local/share/applications"
        echo "kept" >"$home/.config/autostart/someone-else.desktop"
        printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %%u\nMimeType=x-scheme-handler/other;\n' \
            >"$home/.local/share/applications/other.desktop"
        update-desktop-database "$home/.local/share/applications"
    fi
    local before
    before="$(tree_snapshot "$home")"

    install() { "$source_dir/scripts/install-linux" "$build_dir" >/dev/null; }
    # No user manager here: systemctl --user fails and the unit is only written.
    install
    local applications="$home/.local/share/applications"
    local login="$home/.config/autostart/com.velmar.tavrin.desktop"
    local unit="$home/.config/systemd/user/com.velmar.tavrin.agent.service"
    local prefix="$home/.local/lib/tavrin"
    local app="$prefix/Tavrin.app/Contents/MacOS/Tavrin"
    for f in "$app" "$prefix/Tavrin.app/Contents/MacOS/TavrinWatchdog" "$prefix/bin/tavrinctl" \
        "$applications/com.velmar.tavrin.desktop" "$applications/com.velmar.tavrin-url.desktop" "$login" "$unit" \
        "$home/.local/share/dbus-1/services/com.velmar.Tavrin1.service"; do
        [ -e "$f" ] || fail "$1: $f was not installed"
    done
    for entry in "$applications/com.velmar.tavrin.desktop" "$applications/com.velmar.tavrin-url.desktop" "$login"; do
        desktop-file-validate "$entry" || fail "$1: $entry does not validate"
    done
    grep -q "^Actions=arm;disarm;toggle;status;$" "$applications/com.velmar.tavrin.desktop" || fail "no desktop actions"
    systemd-analyze --user verify "$unit" || fail "$1: the unit does not verify"
    grep -q "^Restart=on-failure$" "$unit" || fail "no Restart=on-failure"

    # The desktop's two ways of finding the handler both end at ours. xdg-mime (xdg-utils 1.1.3) splits its data
    # folders at spaces, so it is pointed at this HOME's through a link whose path has none.
    # (Read whole: grep -q leaving early would break gio's pipe, and pipefail would count that.)
    local gio_says
    gio_says="$(gio mime x-scheme-handler/tavrin)"
    grep -q "Default application for .*: com.velmar.tavrin-url.desktop" <<<"$gio_says" ||
        fail "$1: gio finds no handler for tavrin: $gio_says"
    ln -s "$home/.local/share" "$top/data"
    local handler
    handler="$(XDG_DATA_HOME="$top/data" xdg-mime query default x-scheme-handler/tavrin)"
    rm "$top/data"
    [ "$handler" = "com.velmar.tavrin-url.desktop" ] || fail "$1: xdg-mime finds \"$handler\" for tavrin:"
    # The handler's command line runs this copy's tavrinctl with the URL, whatever the path holds.
    local argv
    argv="$(exec_argv "$applications/com.velmar.tavrin-url.desktop")"
    [ "$argv" = "$prefix/bin/tavrinctl"$'\n'open$'\n'%u ] || fail "$1: the handler runs \"$argv\""
    argv="$(exec_argv "$login")"
    [ "$argv" = "$app" ] || fail "$1: the login item runs \"$argv\""

    # Open at login switched off and on by the application's own login item, each kept by a reinstall. Over the
    # system's entry, off is the user's Hidden=true entry; without one, the user's entry goes.
    "$writer" open-at-login off --app "$app" || fail "$1: Open at login could not be switched off"
    if [ -n "$(ls -A "$2/autostart" 2>/dev/null)" ]; then
        grep -qx "Hidden=true" "$login" || fail "$1: off over the system's entry is no Hidden override"
        desktop-file-validate "$login" || fail "$1: the Hidden override does not validate"
    else
        [ ! -e "$login" ] || fail "$1: off left the login item"
    fi
    local off
    off="$(tree_snapshot "$home/.config/autostart")"
    install
    [ "$(tree_snapshot "$home/.config/autostart")" = "$off" ] || fail "$1: a reinstall switched Open at login back on"
    "$writer" open-at-login on --app "$app" || fail "$1: Open at login could not be switched on"
    [ "$(exec_argv "$login")" = "$app" ] || fail "$1: on wrote no entry for this copy"
    install
    [ "$(exec_argv "$login")" = "$app" ] || fail "$1: a reinstall switched Open at login off"

    # What the running application writes for itself: the watchdog's autostart fallback and the unit's enablement.
    "$writer" agent --watchdog "$prefix/Tavrin.app/Contents/MacOS/TavrinWatchdog" \
        >"$home/.config/autostart/com.velmar.tavrin.agent.desktop"
    desktop-file-validate "$home/.config/autostart/com.velmar.tavrin.agent.desktop" ||
        fail "$1: the watchdog's autostart entry does not validate"
    ln -s "$unit" "$home/.config/systemd/user/graphical-session.target.wants/com.velmar.tavrin.agent.service"

    "$source_dir/scripts/install-linux" --uninstall >/dev/null
    local after
    after="$(tree_snapshot "$home")"
    [ "$before" = "$after" ] || fail "$1: uninstall left a different HOME:
$(diff <(echo "$before") <(echo "$after") || true)"
}

mkdir -p "$top/xdg/autostart"
"$writer" login --app /usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin >"$top/xdg/autostart/com.velmar.tavrin.desktop"
check_home fresh "$top/no-system-entries"
check_home lived-in "$top/xdg"
echo "install-linux: install, Open at login off and on, and uninstall hold in a fresh HOME and a lived-in one"
