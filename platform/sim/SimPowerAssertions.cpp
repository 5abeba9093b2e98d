/*
 * Creates and releases assertions on the simulated root domain, keeping each hold in a map under
 * its id for release to look up.
 */
#include "platform/sim/SimPowerAssertions.h"

namespace tavrin {

KernReturn SimPowerAssertions::createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                                              PowerAssertionId& id) {
    id = 0;
    SimAssertionHold hold;
    const KernReturn result = device_->createAssertion(type, level, name, hold);
    if (result != SimRootDomainDevice::kIOReturnSuccess) {
        return result;
    }
    id = hold.id();
    held_.emplace(id, std::move(hold));
    return result;
}

KernReturn SimPowerAssertions::release(PowerAssertionId id) {
    const auto it = held_.find(id);
    if (it == held_.end()) {
        return SimRootDomainDevice::kIOReturnBadArgument;
    }
    const KernReturn result = device_->releaseAssertion(it->second);
    // The entry goes even when the device refuses, so a repeated release gets
    // kIOReturnBadArgument.
    held_.erase(it);
    return result;
}

} // namespace tavrin
