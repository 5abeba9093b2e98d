#pragma once

#include "Tavrin/ports/Platform.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

class ReconnectingBus;

// Where the desktop ports look; the defaults are the real machine's.
struct LinuxDesktopOptions {
    std::function<void(std::string_view)> log;
    // The kernel's sysfs (the IIO hinge sensor).
    std::filesystem::path sysfsRoot = "/sys";
    // The root under which the DMI table and os-release are read.
    std::filesystem::path systemRoot = "/";
    // The session bus, whose return makes the tray icon anew; none keeps the first icon.
    std::shared_ptr<ReconnectingBus> sessionBus;
};

// The desktop's side of a Linux platform: the tray icon and the main menu's keys, the screens, the bell, the
// clipboard and what the machine says about itself (with a QApplication: widgets and screens need one), the global
// shortcut and the Option key (X11; under Wayland the shortcut goes through the desktop portal where there is one,
// the Option key is not to be had and the platform says why), and the hinge
// sensor (IIO; none without one). Each port it cannot offer stays null with one log line saying why.
void addLinuxDesktopPorts(Platform& platform, const LinuxDesktopOptions& options);

// Whether the session is a Wayland one (its applications get no global keyboard state from an X server).
bool isWaylandSession();

} // namespace tavrin
