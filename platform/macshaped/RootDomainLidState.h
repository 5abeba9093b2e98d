#pragma once

#include "Tavrin/ports/LidState.h"
#include "platform/macshaped/RootDomain.h"

#include <memory>

namespace tavrin {

// The lid as the root domain reports it: "AppleClamshellState" and the family's lid message (LidObserver).
// rootDomain must outlive this object unless it is shared with it and its registrations.
class RootDomainLidState final : public LidState {
public:
    explicit RootDomainLidState(RootDomain& rootDomain) : rootDomain_(rootDomain) {}
    // Shares the ownership of rootDomain with the other ports built on it.
    explicit RootDomainLidState(std::shared_ptr<RootDomain> rootDomain)
        : owner_(rootDomain), rootDomain_(*rootDomain) {}

    std::optional<bool> isLidClosed() const override;
    std::unique_ptr<Registration> observeChanges(Handler handler) override;

private:
    std::shared_ptr<RootDomain> owner_;
    RootDomain& rootDomain_;
};

} // namespace tavrin
