#pragma once

#include <chrono>

namespace tavrin {

// Wall-clock and monotonic time, injected so that logic runs on virtual time in tests.
class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    // Wall-clock time (dates written to logs and records).
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time since an arbitrary origin (durations, grace windows).
    virtual std::chrono::microseconds uptime() const = 0;
};

} // namespace tavrin
