#pragma once

#include "platform/sim/SimChannelServer.h"
#include "platform/sim/displays/SimDisplaysDevice.h"

namespace tavrin {

// Answers tavrin-sim's "overlay" question inside the application: what the closing overlay window shows (found
// among the top-level widgets by its object name), and on which simulated screen it stands.
namespace SimOverlayProbe {

// Registers the handler of SimDisplaysDevice::overlayTopic on the channel (main thread).
void install(SimChannelServer& channel, SimDisplaysDevice displays);

} // namespace SimOverlayProbe

} // namespace tavrin
