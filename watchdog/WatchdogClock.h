#pragma once

#include <chrono>
#include <cstdint>

namespace tavrin {

// Time as the watchdog lives it: reading the clocks, sleeping, and blocking until a process exits. Injected so the
// timing rules of WatchdogRun can run on virtual time.
class WatchdogClock {
public:
    WatchdogClock() = default;
    WatchdogClock(const WatchdogClock&) = delete;
    WatchdogClock& operator=(const WatchdogClock&) = delete;
    virtual ~WatchdogClock() = default;

    // Wall-clock time, for the relaunch history.
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Monotonic time, for deadlines, so that a clock set back or forward cannot stretch or cut a wait.
    virtual std::chrono::steady_clock::time_point steadyNow() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    // Blocks without a time limit until the process has exited; returns at once when it no longer exists.
    virtual void waitForExit(std::int32_t pid) = 0;
};

} // namespace tavrin
