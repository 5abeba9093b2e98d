#include "platform/sim/desktop/SimBeepDevice.h"

#include "platform/sim/power/SimLogLine.h"

#include <QDateTime>

namespace tavrin {

bool SimBeepDevice::beep() const {
    // The time makes the log readable; the count is the number of lines.
    const std::string when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    return appendSimLogLine(*machine_, log, when);
}

} // namespace tavrin
