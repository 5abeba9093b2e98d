#pragma once

#include "Tavrin/ports/LidState.h"
#include "Tavrin/ports/RootDomain.h"

namespace tavrin {

// The lid as the root domain reports it: "AppleClamshellState" and the family's lid message (LidObserver).
// rootDomain must outlive this object and its registrations.
class RootDomainLidState final : public LidState {
public:
    explicit RootDomainLidState(RootDomain& rootDomain) : rootDomain_(rootDomain) {}

    std::optional<bool> isLidClosed() const override;
    std::unique_ptr<Registration> observeChanges(Handler handler) override;

private:
    RootDomain& rootDomain_;
};

} // namespace tavrin
