#pragma once

#include <QWidget>

#include <functional>

namespace updatekit {

// How the application wants the framework's windows to look and where they go, so that they match its own: style
// runs once when a window is made (its palette), place each time a hidden window is about to be shown.
struct WindowStyle {
    std::function<void(QWidget&)> style;
    std::function<void(QWidget&)> place;

    void prepare(QWidget& window) const {
        if (style) {
            style(window);
        }
    }
    // Shows the window in front, placed first when it was hidden.
    void present(QWidget& window) const {
        if (!window.isVisible() && place) {
            place(window);
        }
        window.show();
        window.raise();
        window.activateWindow();
    }
};

} // namespace updatekit
