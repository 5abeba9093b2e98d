#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/power/SimPowerEventHub.h"
#include "platform/sim/power/SimToolRunner.h"

#include "Tavrin/ports/Platform.h"

#include <memory>

namespace tavrin {

// Fills the platform's power-source, workspace, tool-runner and alert ports with the simulated MacBook's, their
// events coming from events; alerts are recorded and also shown on screenAlerts when given. Returns the tool runner,
// on which other devices register their tools' handlers.
SimToolRunner& addSimPowerPorts(const std::shared_ptr<SimMachine>& machine,
                                const std::shared_ptr<SimPowerEventHub>& events, Platform& platform,
                                std::unique_ptr<Alerts> screenAlerts = nullptr);

} // namespace tavrin
