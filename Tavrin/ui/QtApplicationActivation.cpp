/*
 * Answers activation questions from Qt's application state and its list of top-level widgets. Both
 * the query for a main window and the activation use the same test, so what one finds the other
 * can raise.
 */
#include "Tavrin/ui/QtApplicationActivation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace tavrin {
namespace {

// Ordinary windows and dialogs that take focus; bars, popups, tool windows and tooltips never become main.
bool canBecomeMain(const QWidget* widget) {
    if (!widget->isWindow() || !widget->isVisible()) {
        return false;
    }
    // Compared as a whole type, because Qt's popup, tool and tooltip types contain the Qt::Window
    // bit and would pass a flag test.
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog) {
        return false;
    }
    return !widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !widget->testAttribute(Qt::WA_ShowWithoutActivating);
}

} // namespace

bool QtApplicationActivation::isActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool QtApplicationActivation::hasVisibleMainWindow() const {
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget* widget : widgets) {
        if (canBecomeMain(widget)) {
            return true;
        }
    }
    return false;
}

void QtApplicationActivation::activateIgnoringOtherApps() {
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (canBecomeMain(widget)) {
            widget->raise();
            widget->activateWindow();
            // One window is enough; when none qualifies, the call does nothing.
            return;
        }
    }
}

} // namespace tavrin
