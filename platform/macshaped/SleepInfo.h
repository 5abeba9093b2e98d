#pragma once

#include "Tavrin/ports/SleepAttribution.h"
#include "platform/macshaped/RootDomain.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// Reads "Last Sleep Reason", "SleepRequestedByPID" (a number, truncated to 32 bits) and "SleepWakeUUID" of root.
SleepInfo readSleepInfo(RootDomain& rootDomain, IoService root);

} // namespace tavrin
