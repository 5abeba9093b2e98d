/*
 * Keeps at most one assertion, so repeated hold or release calls change nothing.
 */
#include "platform/macshaped/PowerAssertionIdleSleepBlock.h"

namespace tavrin {

bool PowerAssertionIdleSleepBlock::hold() {
    if (held_) {
        return true;
    }
    // A local id keeps the members untouched when creation fails.
    PowerAssertionId id = 0;
    if (assertions_.createWithName(kAssertionType, kAssertionLevelOn, kAssertionName, id) != kKernSuccess) {
        return false;
    }
    assertionID_ = id;
    held_ = true;
    return true;
}

void PowerAssertionIdleSleepBlock::release() {
    if (!held_) {
        return;
    }
    (void)assertions_.release(assertionID_);
    // Cleared whatever release returned, so a later hold creates a new assertion.
    assertionID_ = 0;
    held_ = false;
}

} // namespace tavrin
