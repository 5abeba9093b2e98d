#pragma once

#include <string>

namespace tavrin {

// Announcements that assistive technologies (a screen reader) speak to the user, as when a page of a window changes.
class AccessibilityAnnouncements {
public:
    // The platform's high priority: spoken at once, interrupting what is being read.
    static constexpr int highPriority = 90;

    AccessibilityAnnouncements() = default;
    AccessibilityAnnouncements(const AccessibilityAnnouncements&) = delete;
    AccessibilityAnnouncements& operator=(const AccessibilityAnnouncements&) = delete;
    virtual ~AccessibilityAnnouncements() = default;

    // Main thread. Posts the text at the priority.
    virtual void announce(const std::string& text, int priority) = 0;
};

} // namespace tavrin
