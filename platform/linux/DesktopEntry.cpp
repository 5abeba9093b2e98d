/*
 * Writes and reads the text of desktop entry files: it escapes a program path for use as a value,
 * looks up a key in a group, decides from two keys whether an entry starts at login, and finds the
 * user's configuration directory. It works on text and paths alone and opens no file.
 */
#include "platform/linux/DesktopEntry.h"

#include <cstdlib>

#include <unistd.h>

namespace tavrin::DesktopEntry {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // The '\r' goes too, so that files with CRLF line ends give the same keys and values.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

bool isRunnable(const std::filesystem::path& program) {
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

// With fieldCodes, /opt/a$b/50% becomes "/opt/a\\$b/50%%", quotes included. Relative paths and
// control characters give none.
std::optional<std::string> execValue(const std::filesystem::path& program, bool fieldCodes) {
    const std::string path = program.string();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; then "%" is doubled for the field codes, and
    // the string escaping of the entry doubles every backslash once more.
    std::string quoted = "\"";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        if (c == '\\') {
            // Four backslashes in the output: one becomes two for the quoting, and each of those
            // two for the entry's string escaping.
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        }
        if (c == '%' && fieldCodes) {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> pathValue(const std::filesystem::path& program) {
    // Called only for its refusals; its quoted text is dropped, since a plain path value needs
    // just its backslashes doubled.
    if (!execValue(program)) {
        return std::nullopt;
    }
    std::string escaped;
    for (const char c : program.string()) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return escaped;
}

// The first match in the group wins, and its escapes are left as written. A localized key such as
// Name[de] does not match Name.
std::optional<std::string> value(std::string_view entry, std::string_view key, std::string_view group) {
    bool inMainGroup = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) {
            end = entry.size();
        }
        const std::string_view line = trimmed(entry.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup =
                line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string_view::npos || trimmed(line.substr(0, eq)) != key) {
            continue;
        }
        return std::string(trimmed(line.substr(eq + 1)));
    }
    return std::nullopt;
}

bool startsAtLogin(std::string_view entry) {
    // A missing key compares unequal to either word, so an entry with neither key starts.
    return value(entry, "Hidden") != "true" && value(entry, "X-GNOME-Autostart-enabled") != "false";
}

std::filesystem::path configHome() {
    // A relative value is passed over as if unset; when HOME does not help either, the result is
    // an empty path that callers must check for.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

} // namespace tavrin::DesktopEntry
