/*
 * Builds Qt mouse and key events and sends them straight to widgets. Hovering compares the widget
 * last under the pointer, the one state kept between calls, with the new target to decide who gets
 * leave and enter events. Clicking and slider dragging start with a hover, so widgets see the
 * pointer arrive before a button goes down. Each event is handled before the send returns, and a
 * handler may delete widgets, which is why QPointer guards are checked between steps.
 */
#include "platform/sim/ui/SimPersonInput.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <vector>

namespace tavrin {

namespace {

// From w up to its window, innermost first.
std::vector<QWidget*> chain(QWidget* w) {
    std::vector<QWidget*> widgets;
    // The walk ends at the first window, so a dialog's parent window does not count as being under
    // the pointer.
    for (; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        widgets.push_back(w);
    }
    return widgets;
}

bool contains(const std::vector<QWidget*>& widgets, const QWidget* w) {
    return std::find(widgets.begin(), widgets.end(), w) != widgets.end();
}

// Return and Escape carry their control characters as text, as on a real keyboard; other keys are
// sent with empty text.
QString keyText(Qt::Key key) {
    switch (key) {
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        return {};
    }
}

// The style option QSlider paints and hit-tests with.
QStyleOptionSlider sliderOption(const QAbstractSlider* slider) {
    // Filled in by hand because QSlider's own initStyleOption is protected. It has to match what
    // the slider paints, or the handle would be grabbed in the wrong place.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    if (const auto* s = qobject_cast<const QSlider*>(slider)) {
        option.tickPosition = s->tickPosition();
        option.tickInterval = s->tickInterval();
    }
    const bool horizontal = slider->orientation() == Qt::Horizontal;
    // A horizontal slider is flipped when exactly one of inverted appearance and right-to-left
    // layout applies; a vertical one has its minimum at the bottom unless inverted. This reads
    // option.direction, so it must come before the direction is overwritten below.
    option.upsideDown = horizontal ? (slider->invertedAppearance() != (option.direction == Qt::RightToLeft))
                                   : !slider->invertedAppearance();
    // The layout direction is already part of upsideDown; leaving it right-to-left would mirror
    // the slider twice.
    option.direction = Qt::LeftToRight;
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    if (horizontal) {
        option.state |= QStyle::State_Horizontal;
    }
    return option;
}

} // namespace

// Rewrites point into the coordinates of the widget it returns: with a child at (10, 5), the point
// (12, 9) becomes (2, 4). Where there is no child, w and point stay as they are.
QWidget* SimPersonInput::targetAt(QWidget* w, QPoint& point) {
    QWidget* child = w->childAt(point);
    if (child == nullptr) {
        return w;
    }
    point = child->mapFrom(w, point);
    return child;
}

void SimPersonInput::hover(QWidget* w, QPoint point, bool showTooltip) {
    QWidget* target = targetAt(w, point);
    const QPoint global = target->mapToGlobal(point);
    const std::vector<QWidget*> entering = chain(target);
    // If the previous widget has been destroyed, its pointer is null: nothing is left and the
    // whole new chain is entered.
    const std::vector<QWidget*> leaving = underPointer_ ? chain(underPointer_) : std::vector<QWidget*>{};

    // Leave what the pointer is no longer over, innermost first; then enter, outermost first.
    for (QWidget* l : leaving) {
        // From the first shared ancestor outwards both chains are the same. Moving from button A
        // to button B in one panel, only A is left and only B is entered.
        if (contains(entering, l)) {
            break;
        }
        l->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(l, &leave);
        // Hover events go only to widgets that asked for them through WA_Hover; (-1, -1) stands
        // for a position outside the widget.
        if (l->testAttribute(Qt::WA_Hover)) {
            QHoverEvent hoverLeave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(global), l->mapFromGlobal(global));
            QApplication::sendEvent(l, &hoverLeave);
        }
        l->update();
    }
    for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
        QWidget* e = *it;
        if (contains(leaving, e)) {
            continue;
        }
        const QPointF local = e->mapFromGlobal(QPointF(global));
        e->setAttribute(Qt::WA_UnderMouse, true);
        QEnterEvent enter(local, e->window()->mapFromGlobal(QPointF(global)), QPointF(global));
        QApplication::sendEvent(e, &enter);
        if (e->testAttribute(Qt::WA_Hover)) {
            QHoverEvent hoverEnter(QEvent::HoverEnter, local, QPointF(global), QPointF(-1, -1));
            QApplication::sendEvent(e, &hoverEnter);
        }
        e->update();
    }
    underPointer_ = target;
    // Without mouse tracking, a widget gets moves only while a button is held, so none is sent
    // here.
    if (target->hasMouseTracking()) {
        sendMouse(target, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    }
    // The move's handler may have deleted the target, in which case underPointer_ is null.
    if (showTooltip && underPointer_) {
        QHelpEvent help(QEvent::ToolTip, point, global);
        QApplication::sendEvent(target, &help);
    }
}

void SimPersonInput::click(QWidget* w, QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    QPointer<QWidget> window = w->window();
    hover(w, point, false);
    if (window && window->windowType() != Qt::Popup) {
        // A click on a window makes it the key window.
        window->raise();
        window->activateWindow();
    }
    QPoint local = point;
    // Looked up again because the enter and leave handlers may have changed which widget lies
    // there. hover took its own copy of point, which is therefore still in w's coordinates.
    QPointer<QWidget> target = targetAt(w, local);
    // Qt's button state is the one after the event: it includes the button on a press and no
    // longer does on a release.
    sendMouse(target, QEvent::MouseButtonPress, local, button, button, modifiers);
    // The press may have closed or moved the widget.
    if (target) {
        sendMouse(target, QEvent::MouseButtonRelease, local, button, Qt::NoButton, modifiers);
    }
}

bool SimPersonInput::setSlider(QWidget* w, int value, std::string& error) {
    QPointer<QAbstractSlider> slider = qobject_cast<QAbstractSlider*>(w);
    if (!slider) {
        error = "not a slider";
        return false;
    }
    // Rejected here because QAbstractSlider would silently clamp the value to its range.
    if (value < slider->minimum() || value > slider->maximum()) {
        error = "value " + std::to_string(value) + " is outside " + std::to_string(slider->minimum()) + "..." +
                std::to_string(slider->maximum());
        return false;
    }
    // Grab the handle and drop it where the value is drawn.
    const QStyleOptionSlider option = sliderOption(slider);
    QStyle* style = slider->style();
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // When the style gives no usable rectangles, the drag is skipped and the arrow keys do all the
    // work.
    if (handle.isValid() && groove.isValid()) {
        const bool horizontal = slider->orientation() == Qt::Horizontal;
        const int length = horizontal ? handle.width() : handle.height();
        // The handle's leading edge can travel the groove's length less its own: groove 200 and
        // handle 20 leave 180, so value 50 of 0...100 has offset 90.
        const int span = (horizontal ? groove.width() : groove.height()) - length;
        const int offset =
            QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span, option.upsideDown);
        const QPoint start = handle.center();
        // Adds the distance from the handle's edge to the grabbed point, so that the edge, not the
        // pointer, lands on the offset.
        const QPoint end = horizontal ? QPoint(groove.x() + offset + (start.x() - handle.x()), start.y())
                                      : QPoint(start.x(), groove.y() + offset + (start.y() - handle.y()));
        hover(slider, start, false);
        slider->window()->activateWindow();
        sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        if (slider) {
            sendMouse(slider, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        }
        if (slider) {
            sendMouse(slider, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        }
    }
    // Pixels are coarser than values: the arrow keys do the rest, one step at a time. Which arrow adds depends on
    // the slider's orientation and inversion, so learn it from the first step.
    Qt::Key up = Qt::Key_Up;
    Qt::Key down = Qt::Key_Down;
    bool learned = false;
    // Bounds the loop in case the slider never settles; a range of 0...100 allows 204 key presses.
    const int steps = slider ? 2 * (slider->maximum() - slider->minimum()) + 4 : 0;
    for (int i = 0; slider && slider->value() != value && i < steps; ++i) {
        const int before = slider->value();
        const bool add = value > before;
        sendKey(slider, add ? up : down);
        if (!slider) {
            break;
        }
        const int after = slider->value();
        if (!learned && after != before) {
            learned = true;
            // The first step that changes the value shows the direction. Going from 40 to 45, if
            // Up gives 39, the keys are swapped and Down then counts up to 45.
            if ((after > before) != add) {
                std::swap(up, down);
            }
        } else if (learned && ((add && after <= before) || (!add && after >= before))) {
            // The direction is known, yet the step did not move towards the value, so more presses
            // would not help.
            break;
        } else if (after == before) {
            break;
        }
        // The step jumped past the value: with a single step of 5, going from 40 to 43 ends at 45,
        // and the error below says "it stops at 45, not 43".
        if ((add && after > value) || (!add && after < value)) {
            break;
        }
    }
    if (!slider) {
        error = "the slider went away";
        return false;
    }
    if (slider->value() != value) {
        error = "it stops at " + std::to_string(slider->value()) + ", not " + std::to_string(value);
        return false;
    }
    return true;
}

bool SimPersonInput::key(Qt::Key key, std::string& error) {
    // Events are sent directly, without Qt's own routing of keys to an open popup, so the popup
    // has to be chosen here.
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) {
        QWidget* window = QApplication::activeWindow();
        if (window == nullptr) {
            error = "no window is key";
            return false;
        }
        QWidget* focus = QApplication::focusWidget();
        // A focus widget is used only if it belongs to the active window; otherwise the window
        // itself gets the key.
        target = focus != nullptr && focus->window() == window ? focus : window;
    }
    sendKey(target, key);
    return true;
}

void SimPersonInput::sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // A mouse event carries the same point three times, relative to the widget, its window and the
    // screen, and all three must agree.
    const QPointF global = target->mapToGlobal(QPointF(local));
    const QPointF scene = target->window()->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), scene, global, button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

void SimPersonInput::sendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The press may close and delete the target, for example when Escape ends a dialog; the
    // release is then not sent.
    QPointer<QWidget> guard = target;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, keyText(key));
    QApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, keyText(key));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace tavrin
