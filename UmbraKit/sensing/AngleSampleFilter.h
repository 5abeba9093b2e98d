#pragma once

#include <limits>
#include <optional>

namespace umbra {

// Drops impossible lid-angle readings (not finite, outside validRange) and implausible jumps from the last accepted
// reading unless the next reading confirms the jump. A plain value; the caller owns its thread.
class AngleSampleFilter {
public:
    struct Range {
        double lower = 0.0;
        double upper = 360.0;
    };

    Range validRange{};             // both ends included
    double maxJumpPerSample = 60.0; // a change of exactly this much is accepted

    // The angle when accepted; nothing when rejected.
    std::optional<double> accept(double angle);

private:
    double lastAccepted_ = std::numeric_limits<double>::quiet_NaN();
    double pending_ = std::numeric_limits<double>::quiet_NaN();
};

} // namespace umbra
