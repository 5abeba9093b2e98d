/*
 * Takes wall time from system_clock and uptime from steady_clock, so a change of the system time
 * moves now() but not uptime().
 */
#include "Tavrin/runtime/QtClock.h"

namespace tavrin {

std::chrono::system_clock::time_point QtClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::microseconds QtClock::uptime() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace tavrin
