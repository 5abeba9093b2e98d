/*
 * Drives the sheet from the frame clock and puts it on screen. Each frame steps the motion, then
 * rebuild() renders the layers and asks Qt to repaint just the region that changed; the paint
 * event later draws those layers without rebuilding them. Style setters, resizes and jumps go
 * through the same rebuild. The clock runs only while rendering is active and the widget is
 * visible.
 */
#include "UmbraKit/view/UmbraSheetView.h"

#include "UmbraKit/umbra/SheetCoverage.h"
#include "UmbraKit/view/QtFrameClock.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace umbra {

UmbraSheetView::UmbraSheetView(std::unique_ptr<FrameClock> clock, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)) {
    if (!clock_) {
        QPointer<UmbraSheetView> self(this);
        clock_ = std::make_unique<QtFrameClock>([self] {
            const QScreen* screen = self ? self->screen() : nullptr;
            return screen != nullptr ? screen->refreshRate() : 60.0;
        });
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The paint event clears what it repaints itself; the palette background would only cost a second fill.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

UmbraSheetView::~UmbraSheetView() {
    // clock_ is declared before sheet_ and so destroyed after it; stopping it first keeps frames
    // from reaching a half-destroyed view.
    clock_->stop();
}

void UmbraSheetView::jumpTo(double t) {
    sheet_.jump(t);
    rebuild();
}

void UmbraSheetView::cancelSmoothly(double fadeDuration) {
    sheet_.motion().cancelSmoothly(fadeDuration);
    if (!renderingActive_) {
        setRenderingActive(true);
    }
}

void UmbraSheetView::setRenderingActive(bool active) {
    renderingActive_ = active;
    updateFrameClock();
}

void UmbraSheetView::updateFrameClock() {
    const bool want = renderingActive_ && isVisible();
    if (!want) {
        clock_->stop();
    } else if (!clock_->running()) {
        // Must come before start, so that the motion knows of the pause before a new timestamp
        // arrives. A clock already running is left alone.
        sheet_.motion().restartClock();
        QPointer<UmbraSheetView> self(this);
        clock_->start([self](double timestamp) {
            if (self) {
                self->tick(timestamp);
            }
        });
    }
}

void UmbraSheetView::tick(double timestamp) {
    // The sheet's tick stands first in the condition because it must step the motion even when no
    // onIdle_ is set. The queued call holds its own copy of the callback, so a later setOnIdle
    // does not alter a report already under way.
    if (sheet_.tick(timestamp) && onIdle_) {
        QMetaObject::invokeMethod(
            this, [callback = onIdle_] { callback(); }, Qt::QueuedConnection);
    }
    rebuild();
}

void UmbraSheetView::rebuild() {
    const QRegion dirty = sheet_.render();
    if (!dirty.isEmpty()) {
        ++paintRequests_;
        update(dirty);
        if (shapesWindow_) {
            reshapeWindow();
        }
    }
}

void UmbraSheetView::setShapesWindow(bool on) {
    if (on == shapesWindow_) {
        return;
    }
    shapesWindow_ = on;
    // Forgetting the last shape makes reshapeWindow set the mask even if the shape is the same as
    // before shaping was turned off.
    windowShape_ = QRegion();
    if (on) {
        reshapeWindow();
    } else {
        window()->clearMask();
    }
}

void UmbraSheetView::reshapeWindow() {
    QRegion shape = sheetCoverage(sheet_.layers());
    // An empty mask would unshape the window, covering the whole screen: keep one point, under the notch.
    if (shape.isEmpty()) {
        shape = QRegion(std::max(0, width() / 2), 0, 1, 1);
    }
    if (shape == windowShape_) {
        return;
    }
    windowShape_ = shape;
    ++shapeUpdates_;
    // The mask is in window coordinates, while windowShape_ stays in the view's, so only the mask
    // is shifted.
    window()->setMask(shape.translated(mapTo(window(), QPoint(0, 0))));
}

void UmbraSheetView::setRenderer(UmbraRenderer renderer) {
    if (renderer != sheet_.renderer()) {
        sheet_.setRenderer(renderer);
        rebuild();
    }
}

// Setting a colour or thickness to its present value leaves the sheet's style clean, so this
// rebuild then repaints only what else has changed.
void UmbraSheetView::restyled() {
    rebuild();
}

void UmbraSheetView::setUmbraColor(const QColor& color) {
    sheet_.setUmbraColor(color);
    restyled();
}

void UmbraSheetView::setBackdropColor(std::optional<QColor> color) {
    sheet_.setBackdropColor(std::move(color));
    restyled();
}

void UmbraSheetView::setEdgeColor(std::optional<QColor> color) {
    sheet_.setEdgeColor(std::move(color));
    restyled();
}

void UmbraSheetView::setOrbHeight(double points) {
    sheet_.setOrbHeight(points);
    restyled();
}

void UmbraSheetView::setOrbThickness(double points) {
    sheet_.setOrbThickness(points);
    restyled();
}

void UmbraSheetView::setOrbColor(const QColor& color) {
    sheet_.setOrbColor(color);
    restyled();
}

void UmbraSheetView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The device's own scale: the backing store's, or an image's when the view is rendered into one.
    painter_.paint(painter, sheet_.layers(), event->region(), painter.device()->devicePixelRatioF());
}

void UmbraSheetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The size must reach the sheet before the rebuild, which places every item from it.
    sheet_.setSize(QSizeF(event->size()));
    rebuild();
}

void UmbraSheetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sheet_.invalidate(); // a new window or screen: rebuild everything
    rebuild();
    updateFrameClock();
}

void UmbraSheetView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // After an explicit hide isVisible() is already false here, so the clock stops;
    // renderingActive_ is kept, and the next show starts it again.
    updateFrameClock();
}

} // namespace umbra
