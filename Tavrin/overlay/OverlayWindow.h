#pragma once

#include "Tavrin/ports/Screens.h"

#include "UmbraKit/view/UmbraSheetView.h"

#include <QWidget>

namespace tavrin {

// The closing overlay's window: borderless, translucent, click-through and above every other window, with the
// sheet view filling it. Its properties (named in OverlayWindowProbe.h) tell test instruments what it shows.
class OverlayWindow final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool umbraPlaced READ placed)
    Q_PROPERTY(double umbraProgress READ progress)
    Q_PROPERTY(double umbraTarget READ target)
    Q_PROPERTY(double umbraAlpha READ alpha)
    Q_PROPERTY(bool umbraRendering READ rendering)
    Q_PROPERTY(bool umbraShaped READ shaped)

public:
    // The view starts hidden and not rendering; no native window exists until place().
    explicit OverlayWindow(std::unique_ptr<umbra::FrameClock> clock = nullptr);

    umbra::UmbraSheetView& view() { return *view_; }
    const umbra::UmbraSheetView& view() const { return *view_; }

    // Turns this widget into the overlay window on the screen (first use) or moves it there.
    void place(const ScreenInfo& screen);
    bool placed() const { return placed_; }

    double progress() const { return view_->tRender(); }
    double target() const { return view_->tTarget(); }
    double alpha() const { return view_->overlayOpacity(); }
    bool rendering() const { return view_->renderingActive(); }
    bool shaped() const { return view_->shapesWindow(); }

private:
    umbra::UmbraSheetView* view_;
    bool placed_ = false;
};

} // namespace tavrin
