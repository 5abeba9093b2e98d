#pragma once

#include "Tavrin/ports/Platform.h"

#include <string>

namespace tavrin {

// The ports of the simulated MacBook whose state lives in stateDir (created when missing; refused, with the reason
// in the result, when it is not a usable simulator state directory). Call on the main thread after the Qt
// application object exists: the channel to tavrin-sim and the state watch run on its event loop.
PlatformResult createSimPlatform(const std::string& stateDir);

} // namespace tavrin
