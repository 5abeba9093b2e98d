#pragma once

#include "platform/sim/machine/SimRootDomainDevice.h"

#include "platform/macshaped/PowerAssertions.h"

#include <map>
#include <memory>

namespace tavrin {

// The PowerAssertions port on the simulated root domain. Assertions end with this object or with the process.
class SimPowerAssertions final : public PowerAssertions {
public:
    explicit SimPowerAssertions(std::shared_ptr<SimRootDomainDevice> device) : device_(std::move(device)) {}

    KernReturn createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                              PowerAssertionId& id) override;
    KernReturn release(PowerAssertionId id) override;

private:
    std::shared_ptr<SimRootDomainDevice> device_;
    std::map<PowerAssertionId, SimAssertionHold> held_;
};

} // namespace tavrin
