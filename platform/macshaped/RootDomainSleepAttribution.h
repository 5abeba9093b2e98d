#pragma once

#include "Tavrin/ports/RootDomain.h"
#include "Tavrin/ports/SleepAttribution.h"

namespace tavrin {

// The root domain's sleep properties ("Last Sleep Reason", "SleepRequestedByPID", "SleepWakeUUID"; readSleepInfo).
// rootDomain must outlive this object.
class RootDomainSleepAttribution final : public SleepAttribution {
public:
    explicit RootDomainSleepAttribution(RootDomain& rootDomain) : rootDomain_(rootDomain) {}

    std::optional<SleepInfo> lastSleep() override;

private:
    RootDomain& rootDomain_;
};

} // namespace tavrin
