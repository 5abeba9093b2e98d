#pragma once

#include <QObject>

namespace tavrin::macos {

// Gives the closing overlay's window what Qt's window flags cannot: the level above the shielding window, on every
// space and beside full-screen windows, out of the window cycle and transparent to the mouse. Watches the
// application for the overlay's window (found by its object name) as it is shown. Main thread; install it on the
// application object.
class CocoaOverlayWindows final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrin::macos
