/*
 * Records which windows came forward, and in what order, through an event filter on the
 * application object, and sorts a given set of windows by that record. The application object must
 * exist before an instance is created.
 */
#include "platform/sim/ui/SimWindowOrder.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace tavrin {

SimWindowOrder::SimWindowOrder() {
    QCoreApplication::instance()->installEventFilter(this);
}

SimWindowOrder::~SimWindowOrder() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool SimWindowOrder::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::ZOrderChange) {
        if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && w->isWindow()) {
            // Dropping the old entry before appending keeps a window in the list once, at its
            // latest place; entries of destroyed windows go in the same pass.
            std::erase_if(raised_, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
            raised_.emplace_back(w);
        }
    }
    // False lets the event continue to its receiver.
    return false;
}

std::vector<QWidget*> SimWindowOrder::backToFront(std::vector<QWidget*> windows) const {
    const auto rank = [this](const QWidget* w) {
        const auto it = std::find(raised_.begin(), raised_.end(), w);
        return it == raised_.end() ? -1 : static_cast<int>(it - raised_.begin());
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
    return windows;
}

} // namespace tavrin
