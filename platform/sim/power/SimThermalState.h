#pragma once

#include "platform/sim/power/SimPowerEventHub.h"
#include "platform/sim/power/SimThermalDevice.h"

#include "Tavrin/ports/ThermalState.h"

namespace tavrin {

// The thermal pressure of the simulated MacBook: read from the machine afresh, with tavrin-sim's changes arriving
// through the event hub.
class SimThermalState final : public ThermalState {
public:
    SimThermalState(std::shared_ptr<SimMachine> machine, std::shared_ptr<SimPowerEventHub> events)
        : device_(std::move(machine)), events_(std::move(events)) {}

    ThermalPressure current() override { return device_.pressure(); }
    std::unique_ptr<Registration> observeChanges(std::function<void(ThermalPressure)> onChange) override {
        // The handler reads through its own copy of the device, so a registration may outlive this port.
        return events_->addThermalObserver(
            [device = device_, onChange = std::move(onChange)] { onChange(device.pressure()); });
    }

private:
    SimThermalDevice device_;
    std::shared_ptr<SimPowerEventHub> events_;
};

} // namespace tavrin
