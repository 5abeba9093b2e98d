#include "platform/macos/CocoaWorkspace.h"

#include "core/os/ProcessInfo.h"
#include "platform/macos/CocoaObservation.h"

#import <AppKit/AppKit.h>

namespace tavrin::macos {

std::unique_ptr<Registration> CocoaWorkspace::observe(Event event, std::function<void()> handler) {
    NSNotificationName name = nil;
    switch (event) {
    case Event::systemWillSleep:
        name = NSWorkspaceWillSleepNotification;
        break;
    case Event::systemDidWake:
        name = NSWorkspaceDidWakeNotification;
        break;
    case Event::screensDidWake:
        name = NSWorkspaceScreensDidWakeNotification;
        break;
    }
    // The workspace posts these on its own centre, not the default one.
    return observeNotification(NSWorkspace.sharedWorkspace.notificationCenter, name, std::move(handler));
}

std::optional<std::string> CocoaWorkspace::runningApplicationBundleIdentifier(int pid) const {
    NSRunningApplication* application = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    const char* identifier = application.bundleIdentifier.UTF8String;
    if (identifier == nullptr) {
        return std::nullopt;
    }
    return std::string(identifier);
}

std::optional<std::string> CocoaWorkspace::processExecutablePath(int pid) const {
    return os::executablePath(pid);
}

bool CocoaWorkspace::openURL(const std::string& url) {
    NSString* text = [NSString stringWithUTF8String:url.c_str()];
    NSURL* parsed = text != nil ? [NSURL URLWithString:text] : nil;
    return parsed != nil && [NSWorkspace.sharedWorkspace openURL:parsed];
}

} // namespace tavrin::macos
