#pragma once

#include "platform/sim/machine/SimMachine.h"

#include "Tavrin/ports/ThermalState.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// The thermal pressure of the simulated MacBook, kept in "thermal.json" as its name. A fresh machine is nominal; a
// stored name that is not a pressure reads as nominal, as an unknown state of the platform does.
class SimThermalDevice {
public:
    static constexpr std::string_view document = "thermal";

    explicit SimThermalDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    SimStatus setPressure(ThermalPressure pressure);
    ThermalPressure pressure() const;
    std::vector<std::string> describe() const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
