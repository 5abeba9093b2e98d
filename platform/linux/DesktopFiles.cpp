#include "platform/linux/DesktopFiles.h"

#include "platform/dbus/AutomationBus.h"
#include "platform/linux/DesktopEntry.h"

namespace tavrin::DesktopFiles {

namespace {

constexpr const char* kComment = "Keep the laptop awake with the lid closed";

} // namespace

std::optional<std::string> menuEntry(const std::filesystem::path& application, const std::filesystem::path& tavrinctl,
                                     std::span<const Action> actions) {
    const std::optional<std::string> exec = DesktopEntry::execValue(application);
    const std::optional<std::string> ctl = DesktopEntry::execValue(tavrinctl);
    if (!exec || !ctl) {
        return std::nullopt;
    }
    std::string ids;
    std::string groups;
    for (const Action& action : actions) {
        ids += action.id + ";";
        groups += "\n[Desktop Action " + action.id + "]\nName=" + action.name + "\nExec=" + *ctl + " --notify " +
                  action.verb + "\n";
    }
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Tavrin\n"
                        "GenericName=Lid Sleep Control\n"
                        "Comment=" +
                        std::string(kComment) +
                        "\n"
                        "Exec=" +
                        *exec +
                        "\n"
                        "Icon=" +
                        kApplicationId +
                        "\n"
                        "Terminal=false\n"
                        "Categories=Utility;\n"
                        "Keywords=lid;sleep;suspend;awake;laptop;\n"
                        "StartupNotify=false\n";
    if (!ids.empty()) {
        entry += "Actions=" + ids + "\n";
    }
    return entry + groups;
}

std::optional<std::string> urlHandlerEntry(const std::filesystem::path& tavrinctl) {
    const std::optional<std::string> ctl = DesktopEntry::execValue(tavrinctl);
    if (!ctl) {
        return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin URL handler\n"
           "Comment=Hands tavrin: URLs to Tavrin, starting it when needed\n"
           "Exec=" +
           *ctl +
           " open %u\n"
           "Icon=" +
           kApplicationId +
           "\n"
           "MimeType=x-scheme-handler/tavrin;\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

std::optional<std::string> loginEntry(const std::filesystem::path& application, bool hidden) {
    const std::optional<std::string> exec = DesktopEntry::execValue(application);
    const std::optional<std::string> path = DesktopEntry::pathValue(application);
    if (!exec || !path) {
        return std::nullopt;
    }
    // TryExec: a packaged entry is a conffile that outlives a removed (not purged) package; the desktop then skips
    // it instead of failing to start a program that is gone.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin\n"
           "Comment=" +
           std::string(kComment) +
           "\n"
           "TryExec=" +
           *path +
           "\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=" +
           kApplicationId +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n" +
           (hidden ? "Hidden=true\n" : "X-GNOME-Autostart-enabled=true\n");
}

std::optional<std::string> agentEntry(const std::filesystem::path& watchdog) {
    const std::optional<std::string> exec = DesktopEntry::execValue(watchdog);
    if (!exec) {
        return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin watchdog\n"
           "Comment=Relaunches Tavrin after a crash\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

std::optional<std::string> busExecValue(const std::filesystem::path& program) {
    return DesktopEntry::execValue(program, false);
}

std::optional<std::string> busService(const std::filesystem::path& application) {
    const std::optional<std::string> exec = busExecValue(application);
    if (!exec) {
        return std::nullopt;
    }
    return "[D-BUS Service]\n"
           "Name=" +
           std::string(AutomationBus::kService) + "\nExec=" + *exec + "\n";
}

} // namespace tavrin::DesktopFiles
