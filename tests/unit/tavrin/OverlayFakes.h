/*
 * Keeps a view with its window, and a set of displays, as plain fields that tests set and read
 * directly. Calls on the surface take effect at once and run no animation, so a fade stays
 * unfinished until the test calls idle(). Display changes reach their observers synchronously
 * inside change(), which means a test can check the outcome on the next line.
 */
#pragma once

#include "Tavrin/overlay/OverlaySurface.h"
#include "Tavrin/ports/Screens.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavrin::testing {

// A sheet view and window that record what the overlay asks of them. idle() plays the view's idle report.
class FakeOverlaySurface final : public OverlaySurface {
public:
    double targetValue = 0;
    bool rendering = false;
    std::vector<double> jumps;
    std::vector<double> fades;
    bool window = false;
    std::vector<ScreenInfo> createdOn;
    ScreenRect frame;
    int resizes = 0;
    int redisplays = 0;
    bool visible = false;
    int orderFronts = 0;
    int orderOuts = 0;
    std::function<void()> onIdle;

    void setTarget(double progress) override { targetValue = progress; }
    double target() const override { return targetValue; }
    void setRenderingActive(bool on) override { rendering = on; }
    bool renderingActive() const override { return rendering; }
    void jump(double progress) override {
        jumps.push_back(progress);
        targetValue = progress;
    }
    // The target drops to 0 at once, but rendering is left on, as for a fade still being drawn.
    // Nothing in the fake turns it off again; that is up to the installed idle handler.
    void cancelSmoothly(double fadeSeconds) override {
        fades.push_back(fadeSeconds);
        targetValue = 0;
        rendering = true;
    }
    void setOnIdle(std::function<void()> fn) override { onIdle = std::move(fn); }
    bool hasWindow() const override { return window; }
    // Creating the window does not show it: visible stays as it was until orderFront().
    void createWindow(const ScreenInfo& screen) override {
        window = true;
        createdOn.push_back(screen);
        frame = screen.frame;
    }
    ScreenRect windowFrame() const override { return frame; }
    // A move without a redraw raises only resizes, so the two counters tell the cases apart.
    void setWindowFrame(const ScreenInfo& screen, bool redisplay) override {
        frame = screen.frame;
        ++resizes;
        redisplays += redisplay ? 1 : 0;
    }
    bool windowVisible() const override { return visible; }
    void orderFront() override {
        visible = true;
        ++orderFronts;
    }
    void setShapedToSheet(bool on) override { shaped = on; }
    bool shaped = false;
    void orderOut() override {
        visible = false;
        ++orderOuts;
    }
    void idle() {
        if (onIdle) {
            onIdle();
        }
    }
};

// Displays as a test sets them; change() announces a new configuration.
class FakeScreens final : public Screens {
public:
    // Assigning this directly changes what screens() returns without telling any observer.
    std::vector<ScreenInfo> list;

    std::vector<ScreenInfo> screens() const override { return list; }
    bool showsTranslucentWindows() const override { return translucent; }
    bool translucent = true;
    // The returned registration is not tied to the stored callback. Callbacks stay for the life of
    // the fake, so whatever they capture must still exist whenever change() is called.
    std::unique_ptr<Registration> observeChanges(std::function<void()> fn) override {
        observers.push_back(std::move(fn));
        return std::make_unique<Registration>();
    }
    void change(std::vector<ScreenInfo> next) {
        // The list is replaced before the callbacks run, so an observer that asks screens() sees
        // the new displays.
        list = std::move(next);
        for (const auto& fn : observers) {
            fn();
        }
    }
    std::vector<std::function<void()>> observers;
};

// The simulated MacBook's panel: 1512x982 points with a notch, at x.
inline ScreenInfo builtInScreen(double x = 0, double width = 1512, double height = 982) {
    ScreenInfo s;
    s.frame = {x, 0, width, height};
    s.builtIn = true;
    s.scale = 2;
    s.topSafeAreaInset = 32;
    // The two strips leave a gap of 188 points in the middle. At x = 0 and width 1512 each is
    // (1512 - 188) / 2 = 662 wide: the left one ends at 662, the right one starts at (1512 + 188)
    // / 2 = 850 and ends at 1512.
    s.auxiliaryTopLeftArea = ScreenRect{x, 0, (width - 188) / 2, 32};
    s.auxiliaryTopRightArea = ScreenRect{x + (width + 188) / 2, 0, (width - 188) / 2, 32};
    return s;
}

inline ScreenInfo externalScreen(double x = 0) {
    ScreenInfo s;
    // Only the frame is set; builtIn and the notch fields keep the defaults of ScreenInfo.
    s.frame = {x, 0, 1920, 1080};
    return s;
}

} // namespace tavrin::testing
