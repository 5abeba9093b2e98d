#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

// A rectangle in points, in desktop coordinates: origin at the top left of the first screen, y growing downwards.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const ScreenRect&) const = default;
};

// One display as the platform describes it.
struct ScreenInfo {
    ScreenRect frame;
    bool builtIn = false;
    // Device pixels per point.
    double scale = 1;
    // Points at the top that the camera housing hides; 0 on a screen without a notch.
    double topSafeAreaInset = 0;
    // The menu-bar strips left and right of the notch (same coordinates as frame); none without a notch.
    std::optional<ScreenRect> auxiliaryTopLeftArea;
    std::optional<ScreenRect> auxiliaryTopRightArea;

    bool operator==(const ScreenInfo&) const = default;
};

// The displays attached to the machine.
class Screens {
public:
    Screens() = default;
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;
    virtual ~Screens() = default;

    // The screens in the platform's order (the first is the one with the menu bar).
    virtual std::vector<ScreenInfo> screens() const = 0;
    // Calls onChange on the main thread after the screen configuration changed (attached, detached, resized).
    virtual std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) = 0;
    // Whether a translucent window's clear parts show what lies beneath (a compositing manager runs). Without one they
    // show black, so an overlay must be shaped to what it draws. Asked afresh each time; a quick query.
    virtual bool showsTranslucentWindows() const = 0;
};

} // namespace tavrin
