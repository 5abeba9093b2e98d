#!/usr/bin/env bash
# install-linux writes the bundle, the desktop entries, the login item and the user unit into a fresh HOME, and
# --uninstall leaves that HOME exactly as it found it. Usage: install_linux_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
home="$(mktemp -d "${TMPDIR:-/tmp}/tavrin-install-XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/autostart" "$home/.local/share"
echo "kept" >"$home/.config/autostart/someone-else.desktop"
before="$(cd "$home" && find . | sort)"

export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
# No user manager here: systemctl --user fails and the unit is only written.
"$source_dir/scripts/install-linux" "$build_dir" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in .local/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin .local/lib/tavrin/Tavrin.app/Contents/MacOS/TavrinWatchdog \
    .local/lib/tavrin/bin/tavrinctl .local/share/applications/com.velmar.tavrin.desktop \
    .local/share/applications/com.velmar.tavrin-url.desktop .config/autostart/com.velmar.tavrin.desktop \
    .config/systemd/user/com.velmar.tavrin.agent.service; do
    [ -e "$home/$f" ] || fail "$f was not installed"
done
grep -q "^MimeType=x-scheme-handler/tavrin;$" "$home/.local/share/applications/com.velmar.tavrin-url.desktop" ||
    fail "the URL handler does not claim tavrin:"
grep -q "^Exec=$home/.local/lib/tavrin/bin/tavrinctl open %u$" "$home/.local/share/applications/com.velmar.tavrin-url.desktop" ||
    fail "the URL handler does not forward through tavrinctl"
grep -q "^Restart=on-failure$" "$home/.config/systemd/user/com.velmar.tavrin.agent.service" || fail "no Restart=on-failure"
grep -q "^ExecStart=$home/.local/lib/tavrin/Tavrin.app/Contents/MacOS/TavrinWatchdog$" \
    "$home/.config/systemd/user/com.velmar.tavrin.agent.service" || fail "the unit does not start the watchdog"

# A second install replaces the first without leaving anything of it behind.
"$source_dir/scripts/install-linux" "$build_dir" >/dev/null
"$source_dir/scripts/install-linux" --uninstall >/dev/null
after="$(cd "$home" && find . | sort)"
[ "$before" = "$after" ] || fail "uninstall left a different tree:
$(diff <(echo "$before") <(echo "$after") || true)"
[ "$(cat "$home/.config/autostart/someone-else.desktop")" = "kept" ] || fail "another program's file was touched"
echo "install-linux: install and uninstall hold"
