#pragma once

#include "platform/sim/SimHandlerList.h"

#include "Tavrin/ports/RootDomain.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tavrin {

// The general-interest notifications of the simulated root domain: handlers registered on the service, and
// delivery of a message to all of them on the main thread.
class SimRootDomainInterest {
public:
    std::unique_ptr<InterestNotification> add(std::function<void(std::uint32_t)> handler) {
        return handlers_.add(std::move(handler));
    }
    void deliver(std::uint32_t messageType) const { handlers_.notify(messageType); }

private:
    SimHandlerList<InterestNotification, std::uint32_t> handlers_;
};

} // namespace tavrin
