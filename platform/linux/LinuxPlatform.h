#pragma once

#include "Tavrin/ports/Platform.h"
#include "Tavrin/ports/Scheduler.h"

#include <functional>
#include <string_view>

class QWidget;

namespace tavrin {

// The ports of a real Linux desktop: logind for the lid-sleep override, the idle-sleep block, the lid and sleep and
// wake; UPower for power sources; freedesktop notifications; the D-Bus automation service; QSettings preferences;
// the watchdog as a systemd user unit (or an autostart entry), the login item as an autostart entry, the display
// off through X11 DPMS or GNOME's display config, and the thermal zones (polled on scheduler, when given).
// The system bus is DBUS_SYSTEM_BUS_ADDRESS when set. A missing bus or service makes the ports that need it fail
// their calls with a reason, never the launch. The automation service is offered only when claimChannel (if given)
// returns true. Alerts look and open as the application's windows do through styleWindow and placeWindow (see
// PlatformOptions). Call on the main thread after the Qt application object exists.
PlatformResult createLinuxPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel = {},
                                   Scheduler* scheduler = nullptr, std::function<void(QWidget&)> styleWindow = {},
                                   std::function<void(QWidget&)> placeWindow = {});

} // namespace tavrin
