#pragma once

#include "Tavrin/ports/Platform.h"

#include <functional>
#include <string_view>

namespace tavrin::macos {

// The ports of a real Mac: the root domain, assertions, power sources and the lid-angle sensor through IOKit; the
// status item, screens, workspace, pasteboard and accessibility through AppKit; hot keys through Carbon;
// notifications, the agent and login item, and the code signature through their frameworks; user defaults;
// tavrinctl's same-user socket, offered only when claimChannel (if given) returns true. Call on the main thread after
// the QApplication exists.
PlatformResult createMacPlatform(std::function<void(std::string_view)> log, std::function<bool()> claimChannel);

} // namespace tavrin::macos
