#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// The kernel's notices that its thermal zones may have changed: a trip point crossed, a zone or trip point added,
// removed or changed.
class ThermalZoneEvents {
public:
    // Read the zones again; or, when lost, nothing more will be heard from this registration, for the reason given.
    struct Notice {
        bool lost = false;
        std::string reason;
    };

    ThermalZoneEvents() = default;
    ThermalZoneEvents(const ThermalZoneEvents&) = delete;
    ThermalZoneEvents& operator=(const ThermalZoneEvents&) = delete;
    virtual ~ThermalZoneEvents() = default;

    // Calls onNotice on the main thread while the registration lives. None, with a reason, when the kernel cannot be
    // heard.
    virtual std::unique_ptr<Registration> listen(std::function<void(Notice)> onNotice, std::string& error) = 0;
};

} // namespace tavrin
