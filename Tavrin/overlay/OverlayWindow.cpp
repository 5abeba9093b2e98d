/*
 * Builds the widget that carries the sheet view and fits it to a screen. The constructor prepares
 * flags, attributes and layout; place() then hands the view the screen's top area and gives the
 * widget the screen's frame. Neither of them shows the widget, so that is left to the caller.
 */
#include "Tavrin/overlay/OverlayWindow.h"

#include "Tavrin/ports/OverlayWindowProbe.h"

#include <QVBoxLayout>

namespace tavrin {

namespace {

QRectF rectOf(const ScreenRect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

std::optional<QRectF> rectOf(const std::optional<ScreenRect>& r) {
    return r ? std::optional<QRectF>(rectOf(*r)) : std::nullopt;
}

} // namespace

OverlayWindow::OverlayWindow(std::unique_ptr<umbra::FrameClock> clock)
    : view_(new umbra::UmbraSheetView(std::move(clock), this)) {
    setObjectName(QLatin1String(OverlayWindowProbe::objectName));
    // Above everything (also full-screen windows), never managed, focused or hit by the mouse; clear where the
    // sheet is not.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                   Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setShowHUD(false);
    view_->setRenderingActive(false);
}

void OverlayWindow::place(const ScreenInfo& screen) {
    placed_ = true;
    // Sent on every call, ahead of the frame check, so new insets or auxiliary areas reach the
    // view even when the frame is unchanged.
    view_->setScreenTopArea(umbra::ScreenTopArea{rectOf(screen.frame), screen.topSafeAreaInset,
                                                 rectOf(screen.auxiliaryTopLeftArea),
                                                 rectOf(screen.auxiliaryTopRightArea)});
    // Rounds outward to whole pixels so that no edge stays uncovered: x 0.5 with width 100 becomes
    // x 0 with width 101.
    const QRect frame = rectOf(screen.frame).toAlignedRect();
    if (geometry() != frame) {
        setGeometry(frame);
    }
}

} // namespace tavrin
