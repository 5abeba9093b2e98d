#pragma once

#include "Tavrin/ports/RootDomain.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// Why the system is about to sleep and who asked, as the root domain records it. A property that is absent or of
// another type reads as none.
struct SleepInfo {
    std::optional<std::string> lastSleepReason;
    std::optional<std::int32_t> requesterPID;
    std::optional<std::string> sleepWakeUUID;
};

// Reads "Last Sleep Reason", "SleepRequestedByPID" (a number, truncated to 32 bits) and "SleepWakeUUID" of root.
SleepInfo readSleepInfo(RootDomain& rootDomain, IoService root);

} // namespace tavrin
