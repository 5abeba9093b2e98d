/*
 * Answers the overlay surface's calls by forwarding them to one widget and the sheet view inside
 * it. Progress, rendering, fading and the idle callback go to the view, while placing, showing and
 * hiding go to the widget. The widget is built together with the surface, but counts as a window
 * only once it has been placed.
 */
#pragma once

#include "Tavrin/overlay/OverlaySurface.h"
#include "Tavrin/overlay/OverlayWindow.h"

#include <memory>

namespace tavrin {

// The overlay's window and sheet view as Qt widgets. Needs a QApplication.
class QtOverlaySurface final : public OverlaySurface {
public:
    // A null clock means the display-refresh clock.
    explicit QtOverlaySurface(std::unique_ptr<umbra::FrameClock> clock = nullptr);
    ~QtOverlaySurface() override;

    void setTarget(double progress) override { window_->view().setTTarget(progress); }
    double target() const override { return window_->view().tTarget(); }
    void setRenderingActive(bool on) override { window_->view().setRenderingActive(on); }
    bool renderingActive() const override { return window_->view().renderingActive(); }
    void jump(double progress) override { window_->view().jumpTo(progress); }
    void cancelSmoothly(double fadeSeconds) override { window_->view().cancelSmoothly(fadeSeconds); }
    void setOnIdle(std::function<void()> onIdle) override { window_->view().setOnIdle(std::move(onIdle)); }

    bool hasWindow() const override { return window_->placed(); }
    void createWindow(const ScreenInfo& screen) override { window_->place(screen); }
    ScreenRect windowFrame() const override;
    void setWindowFrame(const ScreenInfo& screen, bool redisplay) override;
    bool windowVisible() const override { return window_->isVisible(); }
    void orderFront() override;
    // Hiding leaves the placed flag set, so hasWindow() stays true and the next orderFront() shows
    // the same widget again.
    void orderOut() override { window_->hide(); }
    void setShapedToSheet(bool on) override { window_->view().setShapesWindow(on); }

    OverlayWindow& window() { return *window_; }

private:
    std::unique_ptr<OverlayWindow> window_;
};

} // namespace tavrin
