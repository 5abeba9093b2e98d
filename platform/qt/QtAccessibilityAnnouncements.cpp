/*
 * Posts the text as a Qt announcement event from the active window or, without one, from the
 * application object. The log, if given, gets the text only when no event can be posted.
 */
#include "platform/qt/QtAccessibilityAnnouncements.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

namespace tavrin {

void QtAccessibilityAnnouncements::announce(const std::string& text, int priority) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QObject* source = QApplication::activeWindow();
    if (source == nullptr) {
        source = QCoreApplication::instance();
    }
    if (source != nullptr) {
        QAccessibleAnnouncementEvent event(source, QString::fromStdString(text));
        // A priority equal to highPriority already counts as assertive; anything lower is polite.
        event.setPoliteness(priority >= highPriority ? QAccessible::AnnouncementPoliteness::Assertive
                                                     : QAccessible::AnnouncementPoliteness::Polite);
        QAccessible::updateAccessibility(&event);
        return;
    }
#else
    (void)priority;
#endif
    if (log_) {
        log_("accessibility: announcement not spoken (no announcement support): " + text);
    }
}

} // namespace tavrin
