#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// Why the system is about to sleep and who asked, as the platform records it. A value the platform does not give
// (or gives with another type) reads as none.
struct SleepInfo {
    std::optional<std::string> lastSleepReason;
    std::optional<std::int32_t> requesterPID;
    std::optional<std::string> sleepWakeUUID;
};

// Reads the platform's record of the latest sleep. Main thread.
class SleepAttribution {
public:
    SleepAttribution() = default;
    SleepAttribution(const SleepAttribution&) = delete;
    SleepAttribution& operator=(const SleepAttribution&) = delete;
    virtual ~SleepAttribution() = default;

    // None when the record cannot be read at all.
    virtual std::optional<SleepInfo> lastSleep() = 0;
};

} // namespace tavrin
