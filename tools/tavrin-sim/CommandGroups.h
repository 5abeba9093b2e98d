#pragma once

#include "tools/tavrin-sim/SimCommandRegistry.h"

namespace tavrin {

// One function per device or area, each in its own file; CommandGroups.cpp calls them in usage order.
void addMachineCommands(SimCommandRegistry& registry);
void addRootDomainCommands(SimCommandRegistry& registry);
void addNotificationCommands(SimCommandRegistry& registry);
void addDefaultsCommands(SimCommandRegistry& registry);
void addAutomationCommands(SimCommandRegistry& registry);
void addLeaseCommands(SimCommandRegistry& registry);
void addPowerCommands(SimCommandRegistry& registry);
void addAgentCommands(SimCommandRegistry& registry);
void addLidGestureCommands(SimCommandRegistry& registry);
void addGestureCommands(SimCommandRegistry& registry);
void addDesktopCommands(SimCommandRegistry& registry);
void addUiCommands(SimCommandRegistry& registry);
void addStatusCommands(SimCommandRegistry& registry);
void addUpdateCommands(SimCommandRegistry& registry);
void addSystemCommands(SimCommandRegistry& registry);

// Every command group of tavrin-sim.
void addAllCommandGroups(SimCommandRegistry& registry);

} // namespace tavrin
