/*
 * Reduces the platform's loosely typed power-source descriptions to a charge percentage and an
 * on-battery flag. The percentage comes from the first internal battery with usable capacities; an
 * unusable entry is skipped rather than ending the search. The two readers query the port
 * separately, so either can have an answer when the other has none.
 */
#include "Tavrin/power/PowerSourceReaders.h"

#include <cstdint>
#include <limits>

namespace tavrin {

namespace {

const char* const kTypeKey = "Type";
const char* const kCurrentCapacityKey = "Current Capacity";
const char* const kMaxCapacityKey = "Max Capacity";
const char* const kInternalBatteryType = "InternalBattery";
const char* const kBatteryPowerSource = "Battery Power";

// A value held under another type counts as missing; it is not converted.
std::optional<std::int64_t> integerAt(const PowerSources::Description& description, const char* key) {
    const auto it = description.find(key);
    if (it == description.end()) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&it->second)) {
        return *i;
    }
    return std::nullopt;
}

bool isInternalBattery(const PowerSources::Description& description) {
    const auto it = description.find(kTypeKey);
    if (it == description.end()) {
        return false;
    }
    const auto* type = std::get_if<std::string>(&it->second);
    return type != nullptr && *type == kInternalBatteryType;
}

} // namespace

std::optional<int> readBatteryPercent(const PowerSources& powerSources) {
    const auto sources = powerSources.sources();
    if (!sources) {
        return std::nullopt;
    }
    for (const auto& entry : *sources) {
        if (!entry || !isInternalBattery(*entry)) {
            continue;
        }
        const auto current = integerAt(*entry, kCurrentCapacityKey);
        const auto max = integerAt(*entry, kMaxCapacityKey);
        // A zero maximum would divide by zero below, and a negative one would flip the sign.
        if (!current || !max || *max <= 0) {
            continue;
        }
        // Raw capacities can be large (mAh); a value that would overflow the multiplication is not a reading.
        if (*current > std::numeric_limits<std::int64_t>::max() / 100 ||
            *current < std::numeric_limits<std::int64_t>::min() / 100) {
            continue;
        }
        // Multiplying first keeps the precision that integer division would lose: 4100 of 5000
        // gives 82, where dividing first gives 0. The result is rounded toward zero and not
        // limited to 100, so 5200 of 5000 gives 104.
        const std::int64_t percent = *current * 100 / *max;
        if (percent > std::numeric_limits<int>::max() || percent < std::numeric_limits<int>::min()) {
            continue;
        }
        return static_cast<int>(percent);
    }
    return std::nullopt;
}

// An unknown source type reads as not on battery, so callers cannot tell it from mains power.
bool isOnBatteryPower(const PowerSources& powerSources) {
    const auto type = powerSources.providingPowerSourceType();
    return type && *type == kBatteryPowerSource;
}

} // namespace tavrin
