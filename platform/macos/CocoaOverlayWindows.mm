#include "platform/macos/CocoaOverlayWindows.h"

#include "Tavrin/ports/OverlayWindowProbe.h"

#include <QEvent>
#include <QWidget>

#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

namespace tavrin::macos {

namespace {

// Can join all spaces (1), stationary (16), ignores cycle (64), full-screen auxiliary (256).
constexpr NSWindowCollectionBehavior kOverlayBehaviour =
    NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary |
    NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary;
static_assert(kOverlayBehaviour == 337);

} // namespace

bool CocoaOverlayWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() &&
            widget->objectName() == QLatin1String(OverlayWindowProbe::objectName)) {
            // A Qt widget's window id on the Mac is its NSView.
            NSView* view = (__bridge NSView*)reinterpret_cast<void*>(widget->winId());
            NSWindow* window = view.window;
            window.level = CGShieldingWindowLevel() + 1;
            window.collectionBehavior = kOverlayBehaviour;
            window.ignoresMouseEvents = YES;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrin::macos
