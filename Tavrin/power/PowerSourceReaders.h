#pragma once

#include "Tavrin/ports/PowerSources.h"

#include <optional>

namespace tavrin {

// The internal battery's charge in percent (current capacity x 100 / max capacity, truncated), from the first
// source whose "Type" is "InternalBattery" and whose capacities are integers with a max above 0. None when no
// source qualifies. Queries the platform afresh on every call.
std::optional<int> readBatteryPercent(const PowerSources& powerSources);

// True exactly when the providing power source type is "Battery Power"; unknown counts as not on battery.
bool isOnBatteryPower(const PowerSources& powerSources);

} // namespace tavrin
