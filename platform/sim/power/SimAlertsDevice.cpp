/*
 * Appends each alert title to the machine's alerts log.
 */
#include "platform/sim/power/SimAlertsDevice.h"

#include "platform/sim/power/SimLogLine.h"

namespace tavrin {

bool SimAlertsDevice::record(const std::string& title) const {
    return appendSimLogLine(*machine_, log, title);
}

} // namespace tavrin
