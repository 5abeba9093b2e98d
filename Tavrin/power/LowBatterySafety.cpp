/*
 * Compares fresh battery readings with the previous ones at each power event, then either disarms
 * or re-applies the override. The remembered readings are updated before the armed check, so they
 * stay current while disarmed; recordBatteryBaseline overwrites them at arm. A branch that disarms
 * for the battery returns at once, so the override is not re-applied after it.
 */
#include "Tavrin/power/LowBatterySafety.h"

#include "Tavrin/power/PowerSourceReaders.h"

#include <algorithm>
#include <utility>

namespace tavrin {

LowBatterySafety::LowBatterySafety(const PowerSources& powerSources, Hooks hooks)
    : powerSources_(powerSources), hooks_(std::move(hooks)) {}

int LowBatterySafety::effectiveThreshold(std::int64_t stored) {
    if (stored == 0) {
        return 20;
    }
    // Clamped in 64 bits before narrowing, so a huge stored value cannot wrap: 3 gives 5, -1 gives
    // 5, 80 gives 50.
    return static_cast<int>(std::clamp<std::int64_t>(stored, 5, 50));
}

void LowBatterySafety::recordBatteryBaseline() {
    lastBatteryPercent_ = readBatteryPercent(powerSources_);
    lastOnBattery_ = isOnBatteryPower(powerSources_);
    // An unreadable charge at arm is already the first miss; a second one at the next event on
    // battery disarms.
    missingBatteryPercentSamples_ = (*lastOnBattery_ && !lastBatteryPercent_) ? 1 : 0;
}

void LowBatterySafety::reapplyAfterPowerEvent(const std::string& message) {
    const std::optional<int> percent = readBatteryPercent(powerSources_);
    const std::optional<int> previousPercent = lastBatteryPercent_;
    // An unreadable charge keeps the older one, so a drop across the gap still counts: with
    // threshold 20, the readings 25, none, 18 disarm at 18.
    if (percent) {
        lastBatteryPercent_ = percent;
    }
    const bool onBattery = isOnBatteryPower(powerSources_);
    const std::optional<bool> previousOnBattery = lastOnBattery_;
    lastOnBattery_ = onBattery;
    if (!percent && onBattery) {
        ++missingBatteryPercentSamples_;
    } else {
        missingBatteryPercentSamples_ = 0;
    }

    if (!hooks_.isArmed()) {
        return;
    }

    if (onBattery && hooks_.safetyEnabled()) {
        if (percent) {
            const int threshold = effectiveThreshold(hooks_.storedThreshold());
            const bool justUnplugged = previousOnBattery.has_value() && !*previousOnBattery;
            const bool wasAbove = previousPercent.has_value() && *previousPercent > threshold;
            // Needs a crossing, not just a low charge. With threshold 20 on battery, 21 to 20
            // disarms but 20 to 19 does not; unplugging at 15 does.
            if (*percent <= threshold && (justUnplugged || wasAbove)) {
                const std::string charge = std::to_string(*percent);
                hooks_.log("low battery (" + charge + "% <= " + std::to_string(threshold) + "%); disarming");
                if (hooks_.disarm()) {
                    hooks_.notifyLowBatteryDisarm(*percent);
                } else {
                    hooks_.log("low-battery disarm: flag clear still failing after retry; flag may persist");
                }
                return;
            }
        } else if (missingBatteryPercentSamples_ > 1) {
            hooks_.log("battery percentage unavailable twice while safety enabled; disarming");
            if (hooks_.disarm()) {
                hooks_.notifyBatteryTelemetryUnavailable();
            }
            return;
        }
    }

    // The second call runs only when the first returns false, giving one immediate retry.
    if (hooks_.reapplyOverride() || hooks_.reapplyOverride()) {
        hooks_.log(message);
        return;
    }
    hooks_.log("power re-apply FAILED while armed; disarming to avoid false-armed");
    hooks_.disarm();
}

} // namespace tavrin
