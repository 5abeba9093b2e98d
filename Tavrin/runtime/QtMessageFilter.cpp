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
    return message.startsWith(QLatin1String("This plugin does not support ")) ||
           message.endsWith(QLatin1String(": No RHI backend. Using CPU conversion."));
}

void install() {
    if (next == nullptr) {
        next = qInstallMessageHandler(filter);
    }
}

} // namespace tavrin::QtMessageFilter
