#pragma once

#include "Tavrin/ports/Platform.h"

#include <functional>
#include <string_view>

namespace tavrin {

// The ports of a real Linux desktop: logind for the lid-sleep override, the idle-sleep block, the lid and sleep and
// wake; UPower for power sources; freedesktop notifications; the D-Bus automation service; QSettings preferences.
// The system bus is DBUS_SYSTEM_BUS_ADDRESS when set. A missing bus or service makes the ports that need it fail
// their calls with a reason, never the launch. The automation service is offered only when claimChannel (if given)
// returns true. Call on the main thread after the Qt application object exists.
PlatformResult createLinuxPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel = {});

} // namespace tavrin
