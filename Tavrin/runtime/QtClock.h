#pragma once

#include "Tavrin/ports/Clock.h"

namespace tavrin {

// The real clock: system wall time and the monotonic clock.
class QtClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::microseconds uptime() const override;
};

} // namespace tavrin
