#pragma once

#include "Tavrin/ports/ThermalState.h"

namespace tavrin::macos {

// NSProcessInfo's thermal state and its change notification (posted on any thread; delivered on the main one).
class CocoaThermalState final : public ThermalState {
public:
    ThermalPressure current() override;
    std::unique_ptr<Registration> observeChanges(std::function<void(ThermalPressure)> onChange) override;
};

} // namespace tavrin::macos
