#pragma once

#include "Tavrin/ports/PowerSources.h"

#include <cstdint>

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// The battery baseline taken at arm and the routine run after every wake and power-source change while armed:
// the edge-triggered low-battery disarm, the precautionary disarm when the charge stops being reported, and the
// re-apply of the lid-sleep override (disarming when it cannot be re-applied). Main thread only.
class LowBatterySafety {
public:
    // What the arm controller provides. Every hook must be set.
    struct Hooks {
        std::function<bool()> isArmed;
        // One TavrinController.enable(); false when there is no controller.
        std::function<bool()> reapplyOverride;
        // setArmed(false); true when the clear was confirmed.
        std::function<bool()> disarm;
        // The "lowBatteryDisarm" preference.
        std::function<bool()> safetyEnabled;
        // The stored "lowBatteryDisarmPercent" preference.
        std::function<std::int64_t()> storedThreshold;
        std::function<void(const std::string& line)> log;
        // Posts the "Tavrin disarmed" notification with the charge.
        std::function<void(int percent)> notifyLowBatteryDisarm;
        // Posts the "Tavrin disarmed as a precaution" notification.
        std::function<void()> notifyBatteryTelemetryUnavailable;
    };

    static constexpr const char* kWakeMessage = "re-applied tavrin flag after system wake";
    static constexpr const char* kPowerSourceChangeMessage = "re-applied tavrin flag after power-source change";

    // powerSources must outlive this object.
    LowBatterySafety(const PowerSources& powerSources, Hooks hooks);

    // Stored 0 means 20; anything else is held to 5...50.
    static int effectiveThreshold(std::int64_t stored);

    // After a successful arm: the charge, the power source and the unreadable-charge count as seen now.
    void recordBatteryBaseline();
    // After a wake or a power-source change; message is logged when the override was re-applied.
    void reapplyAfterPowerEvent(const std::string& message);

    std::optional<int> lastBatteryPercent() const { return lastBatteryPercent_; }
    std::optional<bool> lastOnBattery() const { return lastOnBattery_; }
    int missingBatteryPercentSamples() const { return missingBatteryPercentSamples_; }

private:
    const PowerSources& powerSources_;
    Hooks hooks_;
    std::optional<int> lastBatteryPercent_;
    std::optional<bool> lastOnBattery_;
    int missingBatteryPercentSamples_ = 0;
};

} // namespace tavrin
