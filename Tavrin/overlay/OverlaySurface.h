#pragma once

#include "Tavrin/ports/Screens.h"

#include <functional>

namespace tavrin {

// The overlay's window and the sheet view inside it, as the overlay's logic drives them. The window is made on
// first use; the view exists from the start. Main thread only.
class OverlaySurface {
public:
    OverlaySurface() = default;
    OverlaySurface(const OverlaySurface&) = delete;
    OverlaySurface& operator=(const OverlaySurface&) = delete;
    virtual ~OverlaySurface() = default;

    // --- The sheet view ---
    // The progress the sheet eases towards, 0 (open) ... 1 (closed).
    virtual void setTarget(double progress) = 0;
    virtual double target() const = 0;
    // Runs or stops the view's frame clock.
    virtual void setRenderingActive(bool on) = 0;
    virtual bool renderingActive() const = 0;
    // Shows progress at once, fully opaque, with no fade running.
    virtual void jump(double progress) = 0;
    // Retracts the sheet while fading it out over fadeSeconds; turns rendering on for the fade.
    virtual void cancelSmoothly(double fadeSeconds) = 0;
    // Called on a later turn of the main queue once the sheet has fully retracted after being out.
    virtual void setOnIdle(std::function<void()> onIdle) = 0;

    // --- The window ---
    virtual bool hasWindow() const = 0;
    // Makes the borderless, click-through window above every other window, on screen and covering its frame.
    virtual void createWindow(const ScreenInfo& screen) = 0;
    virtual ScreenRect windowFrame() const = 0;
    // Moves the window onto the screen's frame; redisplay draws it again at once.
    virtual void setWindowFrame(const ScreenInfo& screen, bool redisplay) = 0;
    virtual bool windowVisible() const = 0;
    // Brings the window to the front without activating the application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Shapes the window to the sheet, for a display that shows a translucent window's clear parts black.
    virtual void setShapedToSheet(bool on) = 0;
};

} // namespace tavrin
