#pragma once

#include "platform/sim/SimHandlerList.h"
#include "platform/sim/SimPowerSourcesDevice.h"

#include "Tavrin/ports/PowerSources.h"

namespace tavrin {

// The power sources of the simulated MacBook. Every query reads the machine afresh; changes made from outside
// arrive through notifyChanged().
class SimPowerSources final : public PowerSources {
public:
    explicit SimPowerSources(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    std::optional<std::vector<Entry>> sources() const override { return device_.sources(); }
    std::optional<std::string> providingPowerSourceType() const override { return device_.providingType(); }
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override {
        return handlers_.add(std::move(onChange));
    }

    // Main thread: the machine's power sources changed.
    void notifyChanged() const { handlers_.notify(); }

private:
    SimPowerSourcesDevice device_;
    SimHandlerList<Registration> handlers_;
};

} // namespace tavrin
