/*
 * Turns key presses anywhere in the application into menu commands, through an event filter on the
 * application object, which must therefore exist before the host is built. eventFilter looks for
 * the first enabled row whose letter and Shift state match, and perform carries it out. The result
 * of perform becomes the filter's result: true swallows the key press, false lets it reach the
 * widget.
 */
#include "platform/sim/ui/SimMainMenuHost.h"

#include "platform/sim/ui/SimWidgetTree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tavrin {

namespace {

// The names are those of the slots that perform invokes by name on the focus widget; nullptr means
// the action has no such slot.
const char* slotOf(StandardAction action) {
    switch (action) {
    case StandardAction::undo:
        return "undo";
    case StandardAction::redo:
        return "redo";
    case StandardAction::cut:
        return "cut";
    case StandardAction::copy:
        return "copy";
    case StandardAction::paste:
        return "paste";
    case StandardAction::selectAll:
        return "selectAll";
    default:
        return nullptr;
    }
}

} // namespace

SimMainMenuHost::SimMainMenuHost() {
    QCoreApplication::instance()->installEventFilter(this);
}

SimMainMenuHost::~SimMainMenuHost() {
    // The application object may already be gone when the host is destroyed.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool SimMainMenuHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (widget == nullptr || widget->window()->property(SimWidgetTree::chromeProperty).toBool() ||
        (mods & (Qt::ControlModifier | Qt::MetaModifier)) == 0 || key->key() < Qt::Key_A || key->key() > Qt::Key_Z) {
        return false;
    }
    // Qt reports the same key code with or without Shift, so the letter is lower case and Shift is
    // compared separately: Control+Shift+Z looks for "z" in a row that has the shift flag.
    const std::string letter(1, static_cast<char>('a' + (key->key() - Qt::Key_A)));
    const bool shift = (mods & Qt::ShiftModifier) != 0;
    for (const MainMenu::Entry& entry : menu_.menus) {
        if (!entry.menu) {
            continue;
        }
        for (const MenuItem& item : entry.menu->items()) {
            if (!item.isSeparator && item.enabled && item.keyEquivalent == letter &&
                item.keyModifiers.has(ModifierFlags::shift) == shift) {
                // The first match decides, even when perform returns false; later rows are not
                // tried.
                return perform(item);
            }
        }
    }
    return false;
}

bool SimMainMenuHost::perform(const MenuItem& item) {
    if (item.action) {
        // The action may replace menu_ through installMainMenu and destroy item, so a copy of the
        // function is run.
        const std::function<void()> action = item.action;
        action();
        return true;
    }
    switch (item.standardAction) {
    case StandardAction::none:
        return false;
    case StandardAction::performClose:
        if (QWidget* window = QApplication::activeWindow()) {
            window->close();
        }
        return true;
    case StandardAction::terminate:
        // Queued, so that quitting starts only after this key event has been dealt with.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        return true;
    default:
        break;
    }
    QWidget* focus = QApplication::focusWidget();
    const char* slot = slotOf(item.standardAction);
    // Widgets that edit text have these slots; others ignore the key, as a responder chain would.
    return focus != nullptr && slot != nullptr && QMetaObject::invokeMethod(focus, slot);
}

} // namespace tavrin
