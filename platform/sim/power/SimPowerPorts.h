#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/power/SimPowerEventHub.h"

#include "Tavrin/ports/Platform.h"

#include <memory>

namespace tavrin {

// Fills the platform's power-source, workspace, thermal and alert ports with the simulated MacBook's, their events
// coming from events; alerts are recorded and also shown on screenAlerts when given.
void addSimPowerPorts(const std::shared_ptr<SimMachine>& machine, const std::shared_ptr<SimPowerEventHub>& events,
                      Platform& platform, std::unique_ptr<Alerts> screenAlerts = nullptr);

} // namespace tavrin
