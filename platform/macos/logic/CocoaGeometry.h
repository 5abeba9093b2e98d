#pragma once

#include "Tavrin/ports/Screens.h"

#include <optional>

namespace tavrin::macos {

// A rectangle as AppKit gives it: origin at the bottom left of the primary screen, y growing upwards, in points.
struct CocoaRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What the call side reads of one NSScreen.
struct CocoaScreen {
    CocoaRect frame;
    bool builtIn = false; // CGDisplayIsBuiltin of its display
    double backingScaleFactor = 1;
    double safeAreaTop = 0; // safeAreaInsets.top
    CocoaRect auxiliaryTopLeftArea;
    CocoaRect auxiliaryTopRightArea;
};

// The rectangle in the ports' desktop coordinates (top left of the primary screen, y down).
ScreenRect desktopRect(const CocoaRect& rect, double primaryScreenHeight);

// The screen in the ports' terms. The notch's side areas exist only where the screen has a top inset and AppKit
// gives them a size (a screen without a camera housing gives empty rectangles).
ScreenInfo screenInfo(const CocoaScreen& screen, double primaryScreenHeight);

} // namespace tavrin::macos
