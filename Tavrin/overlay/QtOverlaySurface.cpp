#include "Tavrin/overlay/QtOverlaySurface.h"

namespace tavrin {

QtOverlaySurface::QtOverlaySurface(std::unique_ptr<umbra::FrameClock> clock)
    : window_(std::make_unique<OverlayWindow>(std::move(clock))) {}

QtOverlaySurface::~QtOverlaySurface() {
    // The view's idle report may be queued; a gone view drops it, and so does a cleared callback.
    window_->view().setOnIdle(nullptr);
}

ScreenRect QtOverlaySurface::windowFrame() const {
    const QRect g = window_->geometry();
    return ScreenRect{static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                      static_cast<double>(g.height())};
}

void QtOverlaySurface::setWindowFrame(const ScreenInfo& screen, bool redisplay) {
    window_->place(screen);
    if (redisplay) {
        window_->update();
    }
}

void QtOverlaySurface::orderFront() {
    window_->show();
    window_->raise();
}

} // namespace tavrin
