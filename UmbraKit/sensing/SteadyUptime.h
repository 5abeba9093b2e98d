#pragma once

#include "UmbraKit/ports/UptimeSource.h"

#include <chrono>

namespace umbra {

// Uptime from the monotonic clock; what the sampling path uses outside tests.
class SteadyUptime final : public UptimeSource {
public:
    double systemUptime() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace umbra
