#pragma once

#include "Tavrin/ports/PowerSources.h"

namespace tavrin::macos {

// The power sources through IOKit's power-source information, and its change notification on the main run loop.
class IOKitPowerSources final : public PowerSources {
public:
    std::optional<std::vector<Entry>> sources() const override;
    std::optional<std::string> providingPowerSourceType() const override;
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override;
};

} // namespace tavrin::macos
