#pragma once

#include "watchdog/WatchdogClock.h"

namespace tavrin {

// The real clocks; waiting for an exit blocks on the kernel's process-exit notification.
class SystemWatchdogClock final : public WatchdogClock {
public:
    std::chrono::system_clock::time_point wallNow() override;
    std::chrono::steady_clock::time_point steadyNow() override;
    void sleepFor(std::chrono::milliseconds duration) override;
    void waitForExit(std::int32_t pid) override;
};

} // namespace tavrin
