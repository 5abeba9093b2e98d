#pragma once

#include "Tavrin/ports/AccessibilityAnnouncements.h"
#include "Tavrin/ports/Pasteboard.h"
#include "Tavrin/ports/SystemBeep.h"

namespace tavrin::macos {

// NSBeep.
class CocoaSystemBeep final : public SystemBeep {
public:
    void beep() override;
};

// The general pasteboard's plain text (NSPasteboardTypeString).
class CocoaPasteboard final : public Pasteboard {
public:
    bool setText(const std::string& text) override;
    std::string text() const override;
};

// Announcement requests for VoiceOver, posted on the application with the priority given.
class CocoaAccessibilityAnnouncements final : public AccessibilityAnnouncements {
public:
    void announce(const std::string& text, int priority) override;
};

} // namespace tavrin::macos
