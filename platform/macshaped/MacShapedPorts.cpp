/*
 * Builds the power-related ports of a Platform, three on the root domain and one on the power
 * assertions.
 */
#include "platform/macshaped/MacShapedPorts.h"

#include "platform/macshaped/PowerAssertionIdleSleepBlock.h"
#include "platform/macshaped/RootDomainLidSleepOverride.h"
#include "platform/macshaped/RootDomainLidState.h"
#include "platform/macshaped/RootDomainSleepAttribution.h"

namespace tavrin {

void addMacShapedPorts(Platform& platform, const std::shared_ptr<RootDomain>& rootDomain,
                       const std::shared_ptr<PowerAssertions>& powerAssertions) {
    // The two sources are tested separately, so having only one still yields its ports. A skipped
    // port is not reset but keeps what the platform held before.
    if (rootDomain) {
        platform.lidSleepOverride = std::make_unique<RootDomainLidSleepOverride>(rootDomain);
        platform.lidState = std::make_unique<RootDomainLidState>(rootDomain);
        platform.sleepAttribution = std::make_unique<RootDomainSleepAttribution>(rootDomain);
    }
    if (powerAssertions) {
        platform.idleSleepBlock = std::make_unique<PowerAssertionIdleSleepBlock>(powerAssertions);
    }
}

} // namespace tavrin
