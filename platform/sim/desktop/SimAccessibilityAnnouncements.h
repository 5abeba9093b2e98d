#pragma once

#include "platform/sim/desktop/SimAnnouncementsDevice.h"

#include "Tavrin/ports/AccessibilityAnnouncements.h"

namespace tavrin {

// The AccessibilityAnnouncements port on the simulated screen reader: each announcement is recorded in the state
// directory, where tavrin-sim reads it.
class SimAccessibilityAnnouncements final : public AccessibilityAnnouncements {
public:
    explicit SimAccessibilityAnnouncements(std::shared_ptr<SimMachine> machine) : device_(std::move(machine)) {}

    void announce(const std::string& text, int priority) override { device_.announce(text, priority); }

private:
    SimAnnouncementsDevice device_;
};

} // namespace tavrin
