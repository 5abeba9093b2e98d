#pragma once

#include "platform/sim/power/SimPowerEventHub.h"
#include "platform/sim/power/SimPowerSourcesDevice.h"

#include "Tavrin/ports/PowerSources.h"

namespace tavrin {

// The power sources of the simulated MacBook. Every query reads the machine afresh; changes made from outside
// arrive through the event hub.
class SimPowerSources final : public PowerSources {
public:
    SimPowerSources(std::shared_ptr<SimMachine> machine, std::shared_ptr<SimPowerEventHub> events)
        : device_(std::move(machine)), events_(std::move(events)) {}

    std::optional<std::vector<Entry>> sources() const override { return device_.sources(); }
    std::optional<std::string> providingPowerSourceType() const override { return device_.providingType(); }
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override {
        return events_->addPowerSourcesObserver(std::move(onChange));
    }

private:
    SimPowerSourcesDevice device_;
    std::shared_ptr<SimPowerEventHub> events_;
};

} // namespace tavrin
