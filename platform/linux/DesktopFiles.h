#pragma once

#include "platform/dbus/DesktopNotification.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavrin {

// The texts of the files that install Tavrin on a freedesktop desktop, for every writer: the running application
// (the login item, the watchdog's unit or its autostart entry), scripts/install-linux and the package (through
// tavrin-desktop-files). One place, so they cannot disagree, and every path in them is quoted for its format. None when
// a path cannot be written into that format (a relative one, one with a control character).
namespace DesktopFiles {

// The desktop entry's name, which is also the application id on Wayland, the icon's name and the notifications'
// desktop-entry hint.
inline constexpr const char* kApplicationId = DesktopNotification::kDesktopEntry;
inline constexpr const char* kMenuEntry = "com.velmar.tavrin.desktop";           // applications/
inline constexpr const char* kUrlHandlerEntry = "com.velmar.tavrin-url.desktop"; // applications/
inline constexpr const char* kLoginEntry = "com.velmar.tavrin.desktop";          // autostart/
inline constexpr const char* kBusService = "com.velmar.Tavrin1.service";         // dbus-1/services/

// An action of the menu entry (a launcher's right-click): "Desktop Action id" runs tavrinctl with verb.
struct Action {
    std::string id;
    std::string name;
    std::string verb;
};

// The application's menu entry, with its actions.
std::optional<std::string> menuEntry(const std::filesystem::path& application, const std::filesystem::path& tavrinctl,
                                     std::span<const Action> actions);
// The handler of tavrin: URLs, which hands each to Tavrin (starting it) through tavrinctl.
std::optional<std::string> urlHandlerEntry(const std::filesystem::path& tavrinctl);
// The login item. hidden: the entry that switches off one of the same name in a system folder.
std::optional<std::string> loginEntry(const std::filesystem::path& application, bool hidden = false);
// The watchdog's autostart entry, where there is no user service manager to run its unit.
std::optional<std::string> agentEntry(const std::filesystem::path& watchdog);
// The session bus's activation file for com.velmar.Tavrin1: a call or a URL while Tavrin is not running starts it.
std::optional<std::string> busService(const std::filesystem::path& application);
// The Exec value of a D-Bus service file for program: the bus reads it as a desktop entry's, without field codes.
std::optional<std::string> busExecValue(const std::filesystem::path& program);

} // namespace DesktopFiles

} // namespace tavrin
