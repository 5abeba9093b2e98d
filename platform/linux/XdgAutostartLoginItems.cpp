#include "platform/linux/XdgAutostartLoginItems.h"

#include "core/FileIO.h"
#include "platform/linux/DesktopEntry.h"

#include <system_error>
#include <utility>

namespace tavrin {

namespace {
constexpr std::size_t kMaxEntryBytes = 64 * 1024;
} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path application,
                                               std::filesystem::path autostartDirectory)
    : application_(std::move(application)), directory_(std::move(autostartDirectory)) {}

LoginItems::Status XdgAutostartLoginItems::status() const {
    if (application_.empty() || directory_.empty()) {
        return Status::notFound;
    }
    const std::optional<std::string> entry = FileIO::readRegularFile(entryPath(), kMaxEntryBytes);
    return entry && DesktopEntry::startsAtLogin(*entry) ? Status::enabled : Status::notRegistered;
}

bool XdgAutostartLoginItems::registerItem() {
    const std::optional<std::string> exec = DesktopEntry::execValue(application_);
    if (!exec || directory_.empty()) {
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tavrin\n"
                              "Comment=Keep the laptop awake with the lid closed\n"
                              "Exec=" +
                              *exec +
                              "\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "X-GNOME-Autostart-enabled=true\n";
    return FileIO::writeAtomically(entryPath(), entry).ok;
}

bool XdgAutostartLoginItems::unregisterItem() {
    std::error_code ec;
    std::filesystem::remove(entryPath(), ec);
    return !ec;
}

} // namespace tavrin
