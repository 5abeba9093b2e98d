#pragma once

#include <QDBusError>
#include <QDBusMessage>
#include <QMetaType>

namespace tavrin {

// Registers the Qt D-Bus types that its connection thread otherwise registers on its own while the main thread
// already queues calls of them: in about one run of eight that race printed "Trying to construct an instance of an
// invalid type" and the reply was lost. Call on the main thread before the first connection.
inline void registerQtDbusTypes() {
    qRegisterMetaType<QDBusMessage>();
    qRegisterMetaType<QDBusError>();
}

} // namespace tavrin
