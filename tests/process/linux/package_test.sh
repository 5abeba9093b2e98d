#!/usr/bin/env bash
# The Debian package: cpack builds it from this build tree, lintian finds no error in it (its warnings are
# printed), and unpacked into a temporary root it holds the tree a user needs, with stripped binaries and desktop
# files that validate and name the installed paths. For a user whose HOME holds a space, a quote, "&" and "|", the
# desktop resolves tavrin: URLs to the packaged handler, and "Open at login" off and on over the packaged login entry
# leaves that HOME as it was. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build_dir="$1"
. "$(dirname "$0")/tree_snapshot.sh"
require_tools cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate systemd-analyze appstreamcli file gio \
    xdg-mime update-desktop-database sha256sum
top="$(mktemp -d "${TMPDIR:-/tmp}/tavrin-package-XXXXXX")"
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build_dir/CPackConfig.cmake" -B "$top/out" >"$top/cpack.log" 2>&1 || {
    cat "$top/cpack.log"
    fail "cpack could not build the package"
}
deb="$(find "$top/out" -maxdepth 1 -name 'tavrin_*.deb' | head -1)"
[ -n "$deb" ] || fail "no tavrin_*.deb in $top/out"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Errors fail the test; what lintian still warns about is shown, and docs say why each is left.
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >"$top/lintian.log" 2>&1 || {
    cat "$top/lintian.log"
    fail "lintian reports errors"
}
sed 's/^/lintian: /' "$top/lintian.log"

control="$(dpkg-deb --field "$deb")"
grep -q '^Depends:.*libqt6widgets6' <<<"$control" || fail "Depends lacks the Qt libraries:
$control"
# The clips are decoded in the application: their libraries are dependencies, and no media framework is asked for.
for library in libvpx7 libwebm1; do
    grep -q "^Depends:.*$library" <<<"$control" || fail "Depends lacks $library, which decodes the walkthrough's clips:
$control"
done
! grep -qi '^Recommends:.*gstreamer' <<<"$control" || fail "Recommends still asks for GStreamer: $control"
# The updater's module links what the application does not; its libraries are still the package's.
for library in libqt6network6 libsodium23 libarchive13; do
    grep -q "^Depends:.*$library" <<<"$control" || fail "Depends lacks $library, which the updater's module needs:
$control"
done

root="$top/root"
dpkg-deb -x "$deb" "$root"
for f in usr/lib/tavrin/Tavrin.app/Contents/Info.plist usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin \
    usr/lib/tavrin/Tavrin.app/Contents/MacOS/TavrinWatchdog usr/lib/tavrin/Tavrin.app/Contents/Resources/orb-active.svg \
    usr/lib/tavrin/Tavrin.app/Contents/PlugIns/libTavrinUpdateKit.so \
    usr/bin/tavrinctl usr/share/applications/com.velmar.tavrin.desktop \
    usr/share/applications/com.velmar.tavrin-url.desktop etc/xdg/autostart/com.velmar.tavrin.desktop \
    usr/lib/systemd/user/com.velmar.tavrin.agent.service usr/share/dbus-1/services/com.velmar.Tavrin1.service \
    usr/share/dbus-1/interfaces/com.velmar.Tavrin1.xml usr/share/icons/hicolor/scalable/apps/com.velmar.tavrin.svg \
    usr/share/icons/hicolor/48x48/apps/com.velmar.tavrin.png usr/share/metainfo/com.velmar.tavrin.metainfo.xml \
    usr/share/man/man1/tavrinctl.1.gz usr/share/doc/tavrin/copyright usr/share/doc/tavrin/changelog.Debian.gz; do
    [ -e "$root/$f" ] || fail "$f is not in the package"
done
for binary in usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin usr/lib/tavrin/Tavrin.app/Contents/MacOS/TavrinWatchdog \
    usr/lib/tavrin/Tavrin.app/Contents/PlugIns/libTavrinUpdateKit.so usr/bin/tavrinctl; do
    file "$root/$binary" | grep -q ", stripped" || fail "$binary is not stripped: $(file "$root/$binary")"
done
# Nothing of the build tree or the tests.
if find "$root" -name '*test*' -o -name 'tavrin-sim' -o -name '*.a' | grep -q .; then
    fail "the package holds build or test files: $(find "$root" -name '*test*' -o -name 'tavrin-sim' -o -name '*.a')"
fi

for entry in "$root"/usr/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop; do
    desktop-file-validate "$entry" || fail "$entry does not validate"
done
grep -qx 'Exec="/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin"' "$root/usr/share/applications/com.velmar.tavrin.desktop" ||
    fail "the menu entry does not start the installed application"
# A removed package leaves the login entry (a conffile) behind; the desktop skips it once the program is gone.
grep -qx 'TryExec=/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin' "$root/etc/xdg/autostart/com.velmar.tavrin.desktop" ||
    fail "the login entry has no TryExec for the installed application"
grep -qx 'Exec="/usr/bin/tavrinctl" open %u' "$root/usr/share/applications/com.velmar.tavrin-url.desktop" ||
    fail "the URL handler does not run the installed tavrinctl"
grep -qx 'Exec="/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin"' "$root/usr/share/dbus-1/services/com.velmar.Tavrin1.service" ||
    fail "the activation file does not start the installed application"
# systemd-analyze checks that ExecStart can run, so the unit is verified as it would stand in the unpacked root.
mkdir -p "$top/runtime" "$top/units" && chmod 700 "$top/runtime"
sed "s|=/usr/lib/tavrin/|=$root/usr/lib/tavrin/|" "$root/usr/lib/systemd/user/com.velmar.tavrin.agent.service" \
    >"$top/units/com.velmar.tavrin.agent.service"
grep -q "^ExecStart=$root/usr/lib/tavrin/Tavrin.app/Contents/MacOS/TavrinWatchdog$" "$top/units/com.velmar.tavrin.agent.service" ||
    fail "the unit does not start the installed watchdog"
XDG_RUNTIME_DIR="$top/runtime" systemd-analyze --user verify "$top/units/com.velmar.tavrin.agent.service" ||
    fail "the unit does not verify"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.velmar.tavrin.metainfo.xml" ||
    fail "the metainfo does not validate"
cmp -s "$root/usr/share/dbus-1/interfaces/com.velmar.Tavrin1.xml" "$(dirname "$0")/../../../resources/linux/com.velmar.Tavrin1.xml" ||
    fail "the installed interface document is not the one the code embeds"

# A user of the installed package, in a throwaway HOME. The desktop only offers an entry whose program exists, so
# the handler is looked up in a copy of the packaged one that runs the unpacked tavrinctl; the MIME cache is what
# the package's trigger (update-desktop-database) makes.
home="$top/a home's & more|here"
mkdir -p "$home/.config/autostart" "$home/.local/share" "$top/data/applications" "$top/user-runtime"
chmod 700 "$top/user-runtime"
before="$(tree_snapshot "$home")"
url_entry="$root/usr/share/applications/com.velmar.tavrin-url.desktop"
sed "s|^Exec=\"/usr/bin/|Exec=\"$root/usr/bin/|" "$url_entry" >"$top/data/applications/com.velmar.tavrin-url.desktop"
grep -q "^Exec=\"$root/usr/bin/tavrinctl\" open %u$" "$top/data/applications/com.velmar.tavrin-url.desktop" ||
    fail "the URL handler's Exec is not the installed tavrinctl's"
update-desktop-database "$top/data/applications"
(
    export HOME="$home" XDG_RUNTIME_DIR="$top/user-runtime" XDG_DATA_DIRS="$top/data" XDG_CONFIG_DIRS="$root/etc/xdg"
    unset XDG_DATA_HOME XDG_CONFIG_HOME
    gio_says="$(gio mime x-scheme-handler/tavrin)"
    grep -q "Default application for .*: com.velmar.tavrin-url.desktop" <<<"$gio_says" ||
        fail "gio finds no packaged handler for tavrin: $gio_says"
    handler="$(xdg-mime query default x-scheme-handler/tavrin)"
    [ "$handler" = "com.velmar.tavrin-url.desktop" ] || fail "xdg-mime finds \"$handler\" for tavrin:"

    # Open at login, switched by the application's own login item for the installed copy: off is the user's Hidden
    # override of the packaged entry (a conffile the user does not own), on takes the override away again.
    app=/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin
    override="$home/.config/autostart/com.velmar.tavrin.desktop"
    "$build_dir/bin/tavrin-desktop-files" open-at-login off --app "$app" || fail "Open at login could not be switched off"
    grep -qx "Hidden=true" "$override" || fail "off wrote no Hidden override: $(cat "$override" 2>&1)"
    desktop-file-validate "$override" || fail "the Hidden override does not validate"
    "$build_dir/bin/tavrin-desktop-files" open-at-login on --app "$app" || fail "Open at login could not be switched on"
    [ "$(tree_snapshot "$home")" = "$before" ] || fail "Open at login off and on changed HOME:
$(diff <(echo "$before") <(tree_snapshot "$home") || true)"
)
echo "package: builds, passes lintian without errors and holds the tree"
