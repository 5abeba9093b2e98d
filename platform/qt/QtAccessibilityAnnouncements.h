#pragma once

#include "Tavrin/ports/AccessibilityAnnouncements.h"

#include <functional>
#include <string_view>

namespace tavrin {

// Announcements through Qt's accessibility bridge (AT-SPI on Linux), spoken from the active window. A Qt without
// announcement events (before 6.8) cannot post them: each is logged instead, so the diagnostic log shows what a
// screen reader would have said.
class QtAccessibilityAnnouncements final : public AccessibilityAnnouncements {
public:
    explicit QtAccessibilityAnnouncements(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

    void announce(const std::string& text, int priority) override;

private:
    std::function<void(std::string_view)> log_;
};

} // namespace tavrin
