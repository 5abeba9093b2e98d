#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

// How hard the machine is working to stay cool, from nominal (no pressure) to critical (about to throttle hard or
// shut down).
enum class ThermalPressure { nominal, fair, serious, critical };

// "nominal", "fair", "serious" or "critical".
constexpr const char* thermalPressureName(ThermalPressure pressure) {
    switch (pressure) {
    case ThermalPressure::fair:
        return "fair";
    case ThermalPressure::serious:
        return "serious";
    case ThermalPressure::critical:
        return "critical";
    case ThermalPressure::nominal:
        break;
    }
    return "nominal";
}

// The pressure a name stands for; any other text (an unknown state) reads as nominal.
constexpr ThermalPressure thermalPressureFromName(std::string_view name) {
    for (ThermalPressure p : {ThermalPressure::fair, ThermalPressure::serious, ThermalPressure::critical}) {
        if (name == thermalPressureName(p)) {
            return p;
        }
    }
    return ThermalPressure::nominal;
}

// The platform's thermal pressure and its changes.
class ThermalState {
public:
    using Registration = tavrin::Registration;

    ThermalState() = default;
    ThermalState(const ThermalState&) = delete;
    ThermalState& operator=(const ThermalState&) = delete;
    virtual ~ThermalState() = default;

    // The pressure now; nominal when the platform cannot tell.
    virtual ThermalPressure current() = 0;
    // Calls onChange on the main thread with the new pressure after each change, while the registration lives. A back
    // end that has to poll for changes polls only while someone is registered.
    virtual std::unique_ptr<Registration> observeChanges(std::function<void(ThermalPressure)> onChange) = 0;
};

} // namespace tavrin
