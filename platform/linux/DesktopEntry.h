#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Reading and writing the freedesktop desktop entries we own (autostart entries, the login item).
namespace DesktopEntry {

// The Exec value that runs program with no arguments: quoted by the desktop-entry format's rules, so spaces,
// quotes, "$", "`", "\" and "%" reach the program's path literally. None for a path no Exec line can carry (a
// relative one, or one with a control character). A D-Bus service file reads Exec the same way, but without the
// field codes, so there "%" stays single (fieldCodes false).
std::optional<std::string> execValue(const std::filesystem::path& program, bool fieldCodes = true);

// A path as a plain string value (TryExec): a backslash takes the key file's escape. None for a path execValue
// refuses.
std::optional<std::string> pathValue(const std::filesystem::path& program);

// Whether an Exec or ExecStart line naming program can run it: the path is given and executable by us.
bool isRunnable(const std::filesystem::path& program);

// The value of key in a group ("[Desktop Entry]" unless told) of the entry's text (the same key-file syntax as a
// systemd unit); none when it is not there.
std::optional<std::string> value(std::string_view entry, std::string_view key,
                                 std::string_view group = "Desktop Entry");

// An entry the desktop starts at login unless it is hidden or switched off ("Hidden=true",
// "X-GNOME-Autostart-enabled=false"), as freedesktop's autostart rules have it.
bool startsAtLogin(std::string_view entry);

// $XDG_CONFIG_HOME when it is set and absolute, else ~/.config; empty without either.
std::filesystem::path configHome();

} // namespace DesktopEntry

} // namespace tavrin
