#include "tools/tavrin-sim/CommandGroups.h"

namespace tavrin {

void addAllCommandGroups(SimCommandRegistry& registry) {
    addRootDomainCommands(registry);
    addNotificationCommands(registry);
    addDefaultsCommands(registry);
    addAutomationCommands(registry);
    addLeaseCommands(registry);
    addPowerCommands(registry);
    addAgentCommands(registry);
    addLidGestureCommands(registry);
    addGestureCommands(registry);
    addDesktopCommands(registry);
    addStatusCommands(registry);
    addUiCommands(registry);
    addUpdateCommands(registry);
    addSystemCommands(registry);
    // Machine-wide commands (show, reset, dir, help) come last in the usage.
    addMachineCommands(registry);
}

} // namespace tavrin
