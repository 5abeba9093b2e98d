/*
 * Decides whether the application starts at login by combining the user's autostart entry with
 * those in the system directories. A user entry that can be read takes precedence; without one the
 * first system entry found counts. Registering and unregistering look at the system entry first,
 * because it determines whether the user's file has to be written or removed.
 */
#include "platform/linux/XdgAutostartLoginItems.h"

#include "core/FileIO.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopFiles.h"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrin {

namespace {
constexpr std::size_t kMaxEntryBytes = 64 * 1024;
} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path application,
                                               std::filesystem::path autostartDirectory,
                                               std::vector<std::filesystem::path> systemDirectories)
    : application_(std::move(application)), directory_(std::move(autostartDirectory)),
      systemDirectories_(std::move(systemDirectories)) {}

std::filesystem::path XdgAutostartLoginItems::entryPath() const {
    return directory_ / DesktopFiles::kLoginEntry;
}

// Splits the list at colons and skips empty and relative parts: "/etc/xdg:rel::/opt/x" gives
// /etc/xdg/autostart and /opt/x/autostart. An unset or empty variable falls back to /etc/xdg.
std::vector<std::filesystem::path> XdgAutostartLoginItems::systemAutostartDirectories() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    std::vector<std::filesystem::path> result;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            result.push_back(std::filesystem::path(dir) / "autostart");
        }
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return result;
}

std::unique_ptr<XdgAutostartLoginItems> XdgAutostartLoginItems::forUser(std::filesystem::path application) {
    const std::filesystem::path config = DesktopEntry::configHome();
    // An empty configuration directory stays empty instead of becoming the relative path
    // "autostart"; status then reports not found and registering fails.
    return std::make_unique<XdgAutostartLoginItems>(
        std::move(application), config.empty() ? config : config / "autostart", systemAutostartDirectories());
}

// The search stops at the first directory with a readable entry, so the order of the directories
// is their precedence. The entry is ours when its Exec value equals the one built for this
// application; without such a value it never is.
std::optional<XdgAutostartLoginItems::SystemEntry> XdgAutostartLoginItems::systemEntry() const {
    const std::optional<std::string> exec = DesktopEntry::execValue(application_);
    for (const std::filesystem::path& dir : systemDirectories_) {
        if (std::optional<std::string> text =
                FileIO::readRegularFile(dir / DesktopFiles::kLoginEntry, kMaxEntryBytes)) {
            const bool ours = exec && DesktopEntry::value(*text, "Exec") == *exec;
            return SystemEntry{std::move(*text), ours};
        }
    }
    return std::nullopt;
}

LoginItems::Status XdgAutostartLoginItems::status() const {
    if (application_.empty() || directory_.empty()) {
        return Status::notFound;
    }
    // A readable user entry settles the answer even when it disables the start, which is how a
    // hidden override beats a system entry.
    if (const std::optional<std::string> entry = FileIO::readRegularFile(entryPath(), kMaxEntryBytes)) {
        return DesktopEntry::startsAtLogin(*entry) ? Status::enabled : Status::notRegistered;
    }
    const std::optional<SystemEntry> system = systemEntry();
    return system && DesktopEntry::startsAtLogin(system->text) ? Status::enabled : Status::notRegistered;
}

bool XdgAutostartLoginItems::registerItem() {
    const std::optional<std::string> entry = DesktopFiles::loginEntry(application_);
    if (!entry || directory_.empty()) {
        return false;
    }
    const std::optional<SystemEntry> system = systemEntry();
    std::error_code ec;
    if (system && system->ours && DesktopEntry::startsAtLogin(system->text)) {
        // The system's entry starts this copy: taking our override away is enough.
        std::filesystem::remove(entryPath(), ec);
        // Removing a file that does not exist sets no error, so registering twice succeeds.
        return !ec;
    }
    // The error code is not examined; if the directory could not be made, the write reports the
    // failure.
    std::filesystem::create_directories(directory_, ec);
    return FileIO::writeAtomically(entryPath(), *entry).ok;
}

bool XdgAutostartLoginItems::unregisterItem() {
    const std::optional<SystemEntry> system = systemEntry();
    // Deleting the user's file would let the system entry take effect again, so a hidden entry is
    // written over it. This applies to any system entry that starts at login, whether or not it is
    // ours.
    if (system && DesktopEntry::startsAtLogin(system->text)) {
        const std::optional<std::string> hidden = DesktopFiles::loginEntry(application_, true);
        if (!hidden || directory_.empty()) {
            return false;
        }
        std::error_code ec;
        std::filesystem::create_directories(directory_, ec);
        return FileIO::writeAtomically(entryPath(), *hidden).ok;
    }
    std::error_code ec;
    // With no system entry to mask, removing the user's file is enough, and a missing file counts
    // as success.
    std::filesystem::remove(entryPath(), ec);
    return !ec;
}

} // namespace tavrin
