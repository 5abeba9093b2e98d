#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <string>

namespace tavrin {

// A person's mouse and keyboard on the application's widgets: the events the window system would deliver
// (enter and leave, hover, move, press and release, key press and release), synthesised at the widget under the
// pointer, so that the widgets' own event handling runs as it does for a real user. Main thread only.
class SimPersonInput {
public:
    // Moves the pointer onto point (in w's coordinates): leave and enter events along the way, hover, a move, and
    // the widget's tooltip, as after a short rest.
    void hover(QWidget* w, QPoint point, bool showTooltip = true);
    // Moves there, then presses and releases a mouse button.
    void click(QWidget* w, QPoint point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Drags a slider's handle towards value, then uses the arrow keys for the last steps. False with a reason when
    // the slider cannot take that value.
    bool setSlider(QWidget* slider, int value, std::string& error);
    // Presses and releases a key at the widget that has the keyboard: the open menu, else the key window's focus
    // widget. False with a reason when no window has the keyboard.
    bool key(Qt::Key key, std::string& error);

    // The widget that would take a click at point of w: its deepest visible child there.
    static QWidget* targetAt(QWidget* w, QPoint& point);

private:
    void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers);
    static void sendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    QPointer<QWidget> underPointer_;
};

} // namespace tavrin
