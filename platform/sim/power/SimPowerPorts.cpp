/*
 * Installs the simulated power ports in the platform. All four share one machine, so they work on
 * the same stored state, and all but the alerts port also share the event hub.
 */
#include "platform/sim/power/SimPowerPorts.h"

#include "platform/sim/power/SimAlerts.h"
#include "platform/sim/power/SimPowerSources.h"
#include "platform/sim/power/SimThermalState.h"
#include "platform/sim/power/SimWorkspace.h"

namespace tavrin {

void addSimPowerPorts(const std::shared_ptr<SimMachine>& machine, const std::shared_ptr<SimPowerEventHub>& events,
                      Platform& platform, std::unique_ptr<Alerts> screenAlerts) {
    platform.powerSources = std::make_unique<SimPowerSources>(machine, events);
    platform.workspace = std::make_unique<SimWorkspace>(machine, events);
    platform.thermalState = std::make_unique<SimThermalState>(machine, events);
    // Ownership of the screen alerts moves into the alerts port; a null pointer is passed on as it
    // is.
    platform.alerts = std::make_unique<SimAlerts>(machine, std::move(screenAlerts));
}

} // namespace tavrin
