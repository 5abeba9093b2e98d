#include "watchdog/SystemWatchdogClock.h"

#include "core/os/ProcessExit.h"
#include "core/os/ProcessInfo.h"

#include <thread>

namespace tavrin {

std::chrono::system_clock::time_point SystemWatchdogClock::wallNow() {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemWatchdogClock::steadyNow() {
    return std::chrono::steady_clock::now();
}

void SystemWatchdogClock::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

void SystemWatchdogClock::waitForExit(std::int32_t pid) {
    // When the kernel cannot watch the process, returning early would relaunch a second instance next to a live
    // one; checking once a second is the lesser evil.
    constexpr std::chrono::seconds fallbackInterval{1};
    if (pid < 1) {
        return; // signal 0 to pid 0 would reach our own process group and never fail
    }
    while (os::waitForExit(pid, os::waitForever) == os::WaitResult::error && os::processExists(pid)) {
        std::this_thread::sleep_for(fallbackInterval);
    }
}

} // namespace tavrin
