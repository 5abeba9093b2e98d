#include "platform/macos/CocoaSystemInfo.h"

#import <AppKit/AppKit.h>

#include <sys/sysctl.h>

#include <vector>

namespace tavrin::macos {

std::string CocoaSystemInfo::osVersionString() const {
    const char* text = NSProcessInfo.processInfo.operatingSystemVersionString.UTF8String;
    return text != nullptr ? text : "";
}

std::string CocoaSystemInfo::modelString() const {
    size_t size = 0;
    if (::sysctlbyname("hw.model", nullptr, &size, nullptr, 0) != 0 || size == 0) {
        return {};
    }
    std::vector<char> buffer(size + 1, '\0');
    if (::sysctlbyname("hw.model", buffer.data(), &size, nullptr, 0) != 0) {
        return {};
    }
    return std::string(buffer.data());
}

bool CocoaSystemInfo::reduceMotion() const {
    return NSWorkspace.sharedWorkspace.accessibilityDisplayShouldReduceMotion;
}

} // namespace tavrin::macos
