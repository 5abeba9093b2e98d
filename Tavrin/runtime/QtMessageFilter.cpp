#include "Tavrin/runtime/QtMessageFilter.h"

#include <QtGlobal>

namespace tavrin::QtMessageFilter {

namespace {

// The handler the filter passes the rest to. Qt keeps one handler for the whole process, so this is process-wide
// too; it is written once, by install().
QtMessageHandler next = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isRoutineNote(message)) {
        return;
    }
    if (next != nullptr) {
        next(type, context, message);
    }
}

} // namespace

bool isRoutineNote(const QString& message) {
    // Qt's X11 tray code listens for a signal that only the xcb plugin's native interface has, so that an XEmbed
    // tray appearing later is picked up; any other plugin has no such tray to wait for. Exactly that connection,
    // with the source location a debug Qt adds: a failed connection of anything else is a fault worth seeing.
    const QLatin1String trayWindowSignal(
        "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    const bool trayWindowNote = message.startsWith(trayWindowSignal) &&
                                (message.size() == trayWindowSignal.size() ||
                                 message.mid(trayWindowSignal.size()).startsWith(QLatin1String(" in ")));
    return trayWindowNote || message.startsWith(QLatin1String("This plugin does not support ")) ||
           message.endsWith(QLatin1String(": No RHI backend. Using CPU conversion."));
}

void install() {
    if (next == nullptr) {
        next = qInstallMessageHandler(filter);
    }
}

} // namespace tavrin::QtMessageFilter
