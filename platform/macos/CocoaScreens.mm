#include "platform/macos/CocoaScreens.h"

#include "platform/macos/CocoaObservation.h"
#include "platform/macos/logic/CocoaGeometry.h"

#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

namespace tavrin::macos {

namespace {

CocoaRect cocoaRect(NSRect rect) {
    return CocoaRect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

} // namespace

std::vector<ScreenInfo> CocoaScreens::screens() const {
    NSArray<NSScreen*>* all = NSScreen.screens;
    std::vector<ScreenInfo> infos;
    if (all.count == 0) {
        return infos;
    }
    // The first screen holds the menu bar and the origin of AppKit's coordinates.
    const double primaryHeight = all[0].frame.size.height;
    for (NSUInteger i = 0; i < all.count; ++i) {
        NSScreen* screen = all[i];
        CocoaScreen read;
        read.frame = cocoaRect(screen.frame);
        read.backingScaleFactor = screen.backingScaleFactor;
        read.safeAreaTop = screen.safeAreaInsets.top;
        read.auxiliaryTopLeftArea = cocoaRect(screen.auxiliaryTopLeftArea);
        read.auxiliaryTopRightArea = cocoaRect(screen.auxiliaryTopRightArea);
        NSNumber* number = screen.deviceDescription[@"NSScreenNumber"];
        read.builtIn = number != nil && CGDisplayIsBuiltin(static_cast<CGDirectDisplayID>(number.integerValue)) != 0;
        infos.push_back(screenInfo(read, primaryHeight));
    }
    return infos;
}

std::unique_ptr<Registration> CocoaScreens::observeChanges(std::function<void()> onChange) {
    return observeNotification(NSNotificationCenter.defaultCenter, NSApplicationDidChangeScreenParametersNotification,
                               std::move(onChange));
}

} // namespace tavrin::macos
