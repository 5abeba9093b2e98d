/*
 * Looks up the root domain, reads its sleep properties and releases it; the result is empty only
 * when no service matches, not when properties are missing.
 */
#include "platform/macshaped/RootDomainSleepAttribution.h"

#include "platform/macshaped/RootDomainLidSleepOverride.h"

#include "platform/macshaped/SleepInfo.h"

namespace tavrin {

std::optional<SleepInfo> RootDomainSleepAttribution::lastSleep() {
    const IoService root = rootDomain_.matchingService(RootDomainLidSleepOverride::kServiceClass);
    if (root == 0) {
        return std::nullopt;
    }
    SleepInfo info = readSleepInfo(rootDomain_, root);
    rootDomain_.release(root);
    return info;
}

} // namespace tavrin
