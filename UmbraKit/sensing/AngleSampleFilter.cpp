#include "UmbraKit/sensing/AngleSampleFilter.h"

#include <cmath>

namespace umbra {

std::optional<double> AngleSampleFilter::accept(double angle) {
    if (!std::isfinite(angle) || angle < validRange.lower || angle > validRange.upper) {
        return std::nullopt;
    }
    if (!std::isnan(lastAccepted_) && std::fabs(angle - lastAccepted_) > maxJumpPerSample) {
        const bool confirmed = !std::isnan(pending_) && std::fabs(angle - pending_) <= maxJumpPerSample;
        if (!confirmed) {
            pending_ = angle;
            return std::nullopt;
        }
    }
    lastAccepted_ = angle;
    pending_ = std::numeric_limits<double>::quiet_NaN();
    return angle;
}

} // namespace umbra
