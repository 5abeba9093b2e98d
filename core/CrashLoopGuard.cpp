/*
 * Decides whether one more relaunch fits in a sliding time window, judging by the history handed
 * in and the relaunches it has since permitted.
 */
#include "core/CrashLoopGuard.h"

#include <algorithm>

namespace tavrin {

CrashLoopGuard::CrashLoopGuard(int maxRelaunches, double windowSeconds, std::vector<RelaunchTime> history)
    : maxRelaunches_(maxRelaunches), window_(windowSeconds), history_(std::move(history)) {}

bool CrashLoopGuard::permitRelaunch(RelaunchTime now) {
    // A clock set back cannot leave entries in the future.
    for (auto& entry : history_) {
        entry = std::min(entry, now);
    }
    // With a 300-second window, an entry 299 seconds old counts and one of exactly 300 is dropped.
    std::erase_if(history_, [&](RelaunchTime entry) { return (now - entry).count() >= window_; });
    if (static_cast<long long>(history_.size()) >= maxRelaunches_) {
        return false;
    }
    history_.push_back(now);
    return true;
}

} // namespace tavrin
