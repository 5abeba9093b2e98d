#include "UmbraKit/sensing/OptionGateFilter.h"

#include <cmath>

namespace umbra {

bool OptionGateFilter::update(bool raw, double now) {
    if (!raw) {
        heldStreak_ = 0;
        trusted_ = false;
        trustStart_ = std::numeric_limits<double>::quiet_NaN();
        if (upStreak_ < staleClearSamples) {
            ++upStreak_;
        }
        if (upStreak_ >= upSamples) {
            cleanUpSeen_ = true;
        }
        if (upStreak_ >= staleClearSamples) {
            staleLatched_ = false;
        }
        return false;
    }

    if (heldStreak_ < holdSamples) {
        ++heldStreak_;
    }
    upStreak_ = 0;
    if (!trusted_) {
        if (staleLatched_ || heldStreak_ < holdSamples || !cleanUpSeen_) {
            return false;
        }
        trusted_ = true;
        trustStart_ = now;
        cleanUpSeen_ = false; // the clean release is used up
    }
    if (!std::isfinite(trustStart_)) {
        return true;
    }
    if (now - trustStart_ >= maxHoldSeconds) {
        trusted_ = false;
        staleLatched_ = true;
        return false;
    }
    return true;
}

void OptionGateFilter::reset() {
    trusted_ = false;
    heldStreak_ = 0;
    upStreak_ = 0;
    cleanUpSeen_ = false;
    trustStart_ = std::numeric_limits<double>::quiet_NaN();
}

} // namespace umbra
