#pragma once

#include "Tavrin/ports/SleepAttribution.h"
#include "platform/macshaped/RootDomain.h"

#include <memory>

namespace tavrin {

// The root domain's sleep properties ("Last Sleep Reason", "SleepRequestedByPID", "SleepWakeUUID"; readSleepInfo).
// rootDomain must outlive this object unless it is shared with it.
class RootDomainSleepAttribution final : public SleepAttribution {
public:
    explicit RootDomainSleepAttribution(RootDomain& rootDomain) : rootDomain_(rootDomain) {}
    // Shares the ownership of rootDomain with the other ports built on it.
    explicit RootDomainSleepAttribution(std::shared_ptr<RootDomain> rootDomain)
        : owner_(rootDomain), rootDomain_(*rootDomain) {}

    std::optional<SleepInfo> lastSleep() override;

private:
    std::shared_ptr<RootDomain> owner_;
    RootDomain& rootDomain_;
};

} // namespace tavrin
