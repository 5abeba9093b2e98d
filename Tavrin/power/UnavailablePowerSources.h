#pragma once

#include "Tavrin/ports/PowerSources.h"

namespace tavrin {

// Stands in when a platform offers no power-source information: no sources, no providing type, no notifications.
// The readers then report no charge and not on battery, and re-apply still runs after every wake.
class UnavailablePowerSources final : public PowerSources {
public:
    std::optional<std::vector<Entry>> sources() const override { return std::nullopt; }
    std::optional<std::string> providingPowerSourceType() const override { return std::nullopt; }
    std::unique_ptr<Registration> observeChanges(std::function<void()>) override { return nullptr; }
};

} // namespace tavrin
