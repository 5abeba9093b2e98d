/*
 * Reads and writes the desktop clipboard through Qt, checking on each call that the application
 * object is a QGuiApplication, since without one there is no clipboard to ask.
 */
#include "platform/linux/QClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tavrin {

bool QClipboardPasteboard::setText(const std::string& text) {
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (clipboard == nullptr) {
        return false;
    }
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return true;
}

std::string QClipboardPasteboard::text() const {
    // An empty result means either no GUI application or no text on the clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
}

} // namespace tavrin
