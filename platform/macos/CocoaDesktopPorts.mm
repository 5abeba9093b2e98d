#include "platform/macos/CocoaDesktopPorts.h"

#import <AppKit/AppKit.h>

namespace tavrin::macos {

void CocoaSystemBeep::beep() {
    NSBeep();
}

bool CocoaPasteboard::setText(const std::string& text) {
    NSString* string = [NSString stringWithUTF8String:text.c_str()];
    if (string == nil) {
        return false;
    }
    NSPasteboard* pasteboard = NSPasteboard.generalPasteboard;
    [pasteboard clearContents];
    return [pasteboard setString:string forType:NSPasteboardTypeString];
}

std::string CocoaPasteboard::text() const {
    const char* text = [NSPasteboard.generalPasteboard stringForType:NSPasteboardTypeString].UTF8String;
    return text != nullptr ? text : "";
}

void CocoaAccessibilityAnnouncements::announce(const std::string& text, int priority) {
    NSString* announcement = [NSString stringWithUTF8String:text.c_str()];
    if (announcement == nil) {
        return;
    }
    // NSAccessibilityPriorityLevel: low 10, medium 50, high 90; the port's numbers are the same.
    NSAccessibilityPostNotificationWithUserInfo(
        NSApp, NSAccessibilityAnnouncementRequestedNotification, @{
            NSAccessibilityAnnouncementKey : announcement,
            NSAccessibilityPriorityKey : @(static_cast<NSInteger>(priority)),
        });
}

} // namespace tavrin::macos
