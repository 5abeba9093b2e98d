#include "platform/macshaped/MacShapedPorts.h"

#include "platform/macshaped/PowerAssertionIdleSleepBlock.h"
#include "platform/macshaped/RootDomainLidSleepOverride.h"
#include "platform/macshaped/RootDomainLidState.h"
#include "platform/macshaped/RootDomainSleepAttribution.h"

namespace tavrin {

void addMacShapedPorts(Platform& platform) {
    if (platform.rootDomain) {
        platform.lidSleepOverride = std::make_unique<RootDomainLidSleepOverride>(*platform.rootDomain);
        platform.lidState = std::make_unique<RootDomainLidState>(*platform.rootDomain);
        platform.sleepAttribution = std::make_unique<RootDomainSleepAttribution>(*platform.rootDomain);
    }
    if (platform.powerAssertions) {
        platform.idleSleepBlock = std::make_unique<PowerAssertionIdleSleepBlock>(*platform.powerAssertions);
    }
}

} // namespace tavrin
