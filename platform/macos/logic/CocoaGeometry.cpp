/*
 * Flips AppKit's bottom-left rectangles into top-left desktop coordinates and builds a ScreenInfo
 * from them.
 */
#include "platform/macos/logic/CocoaGeometry.h"

namespace tavrin::macos {

// The height must be the primary screen's, even for a rectangle on another screen. With 900, a
// rectangle at y 800 and 100 high has its top edge at 900 and gets y 0.
ScreenRect desktopRect(const CocoaRect& rect, double primaryScreenHeight) {
    return ScreenRect{
        .x = rect.x, .y = primaryScreenHeight - (rect.y + rect.height), .width = rect.width, .height = rect.height};
}

ScreenInfo screenInfo(const CocoaScreen& screen, double primaryScreenHeight) {
    ScreenInfo info;
    info.frame = desktopRect(screen.frame, primaryScreenHeight);
    info.builtIn = screen.builtIn;
    info.scale = screen.backingScaleFactor > 0 ? screen.backingScaleFactor : 1;
    info.topSafeAreaInset = screen.safeAreaTop > 0 ? screen.safeAreaTop : 0;
    const auto area = [&](const CocoaRect& rect) -> std::optional<ScreenRect> {
        // Tests the inset already cleaned above, so topSafeAreaInset must be set before area is
        // called.
        if (info.topSafeAreaInset <= 0 || rect.width <= 0 || rect.height <= 0) {
            return std::nullopt;
        }
        return desktopRect(rect, primaryScreenHeight);
    };
    info.auxiliaryTopLeftArea = area(screen.auxiliaryTopLeftArea);
    info.auxiliaryTopRightArea = area(screen.auxiliaryTopRightArea);
    return info;
}

} // namespace tavrin::macos
