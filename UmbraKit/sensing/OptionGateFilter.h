#pragma once

#include <limits>

namespace umbra {

// Turns the sampled Option-key state into a "trusted" gate: it opens only on a press that follows a clean release,
// and latches shut when the key is held longer than maxHoldSeconds until it has been up for staleClearSamples.
// A plain value; the caller supplies the samples and the time.
class OptionGateFilter {
public:
    int holdSamples = 3;         // consecutive held samples before the gate may open
    int upSamples = 2;           // consecutive released samples that make a clean release
    double maxHoldSeconds = 8.0; // longest time the gate stays open while held
    int staleClearSamples = 20;  // consecutive released samples that clear a stale latch

    bool trusted() const { return trusted_; }

    // One sample of the key (raw = Option down) taken at now, in seconds. Returns whether the gate is open after it.
    // A released key's sample never reads now, so a caller may skip the clock for it.
    bool update(bool raw, double now);

    // Closes the gate and forgets the streaks; a stale latch survives.
    void reset();

private:
    bool trusted_ = false;
    int heldStreak_ = 0;
    int upStreak_ = 0;
    bool cleanUpSeen_ = false;
    double trustStart_ = std::numeric_limits<double>::quiet_NaN();
    bool staleLatched_ = false;
};

} // namespace umbra
