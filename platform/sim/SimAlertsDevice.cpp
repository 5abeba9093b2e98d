/*
 * Appends each alert title to a log of the simulated machine.
 */
#include "platform/sim/SimAlertsDevice.h"

#include "platform/sim/SimLogLine.h"

namespace tavrin {

bool SimAlertsDevice::record(const std::string& title) const {
    return appendSimLogLine(*machine_, log, title);
}

} // namespace tavrin
