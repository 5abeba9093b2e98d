#pragma once

#include "Tavrin/ports/PowerSources.h"

#include <QVariantMap>

#include <memory>

namespace tavrin {

class ReconnectingBus;

// Power sources from UPower's display device (the combined battery): "Percentage", "State", "IsPresent", "Type",
// and the daemon's "OnBattery". The battery is described with the keys the readers use ("Type" InternalBattery,
// "Current Capacity" of "Max Capacity" 100); a machine without a battery has no sources. Main thread.
class UPowerPowerSources final : public PowerSources {
public:
    explicit UPowerPowerSources(std::shared_ptr<ReconnectingBus> systemBus) : bus_(std::move(systemBus)) {}

    std::optional<std::vector<Entry>> sources() const override;
    std::optional<std::string> providingPowerSourceType() const override;
    // Changes of the display device, of "OnBattery", UPower leaving or coming back on the bus, and the system bus
    // coming back.
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override;

    // The description of a display device's properties; none when it is not a present battery.
    static std::optional<Description> describe(const QVariantMap& device);

private:
    std::shared_ptr<ReconnectingBus> bus_;
};

} // namespace tavrin
