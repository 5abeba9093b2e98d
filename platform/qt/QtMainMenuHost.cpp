/*
 * Makes menu shortcuts work through an event filter on the application object. installMainMenu()
 * hands the menu to the filter, which compares each key press with the enabled rows and runs the
 * first match. A key that is not used goes on to the widget as usual.
 */
#include "platform/qt/QtMainMenuHost.h"

#include "platform/qt/QtKeyEquivalent.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <utility>

namespace tavrin {

class QtMainMenuHost::KeyFilter final : public QObject {
public:
    MainMenu menu;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter sees the events of other objects too, so a key press
        // delivered to a non-widget, such as a native window object, is passed over.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Other flags, such as the keypad's, are masked out; the remaining four must match
        // exactly, so Ctrl+Shift+Q does not trigger a Ctrl+Q row.
        const Qt::KeyboardModifiers pressed =
            key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
        for (const MainMenu::Entry& entry : menu.menus) {
            if (!entry.menu) {
                continue;
            }
            for (std::size_t i = 0; i < entry.menu->items().size(); ++i) {
                const MenuItem& item = entry.menu->items()[i];
                if (item.isSeparator || !item.enabled || QtKeyEquivalent::key(item.keyEquivalent) != key->key() ||
                    QtKeyEquivalent::modifiers(item.keyModifiers) != pressed) {
                    continue;
                }
                return perform(entry.menu, i);
            }
        }
        return false;
    }

private:
    // True when the key was used here; editing keys go on to the focused widget.
    static bool perform(const std::shared_ptr<Menu>& menu, std::size_t index) {
        // The action may install another main menu and so drop the filter's reference; this copy
        // keeps the menu alive for the items() call below.
        const std::shared_ptr<Menu> keep = menu;
        if (keep->perform(index)) {
            return true;
        }
        if (keep->items()[index].standardAction == StandardAction::performClose) {
            if (QWidget* window = QApplication::activeWindow()) {
                window->close();
            }
            // The key is consumed even when no window is active.
            return true;
        }
        return false;
    }
};

QtMainMenuHost::QtMainMenuHost() : filter_(std::make_unique<KeyFilter>()) {}

QtMainMenuHost::~QtMainMenuHost() {
    // The application object may already be gone when the host is destroyed.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(filter_.get());
    }
}

void QtMainMenuHost::installMainMenu(MainMenu menu) {
    filter_->menu = std::move(menu);
    if (QCoreApplication::instance() != nullptr) {
        // Removing first keeps a repeated install from stacking the filter, and installing again
        // puts it ahead of filters added earlier.
        QCoreApplication::instance()->removeEventFilter(filter_.get());
        QCoreApplication::instance()->installEventFilter(filter_.get());
    }
}

} // namespace tavrin
