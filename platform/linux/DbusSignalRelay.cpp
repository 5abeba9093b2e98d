/*
 * Turns D-Bus signals into calls of a std::function. The factory builds a relay, connects its slot
 * and returns it only if the bus accepted the subscription, so whoever holds the pointer holds the
 * subscription. For property changes, an adapter unpacks the raw message into typed arguments
 * before the caller's handler sees them.
 */
#include "platform/linux/DbusSignalRelay.h"

#include <QDBusArgument>
#include <QVariantMap>

namespace tavrin {

DbusSignalRelay::DbusSignalRelay(QDBusConnection bus, QString service, QString path, QString interface, QString name,
                                 Handler handler)
    : bus_(std::move(bus)), service_(std::move(service)), path_(std::move(path)), interface_(std::move(interface)),
      name_(std::move(name)), handler_(std::move(handler)) {}

std::unique_ptr<DbusSignalRelay> DbusSignalRelay::subscribe(QDBusConnection bus, const QString& service,
                                                            const QString& path, const QString& interface,
                                                            const QString& name, Handler handler) {
    if (!bus.isConnected()) {
        return nullptr;
    }
    std::unique_ptr<DbusSignalRelay> relay(
        new DbusSignalRelay(bus, service, path, interface, name, std::move(handler)));
    // SLOT is matched as text at run time, so this must follow the slot's name and parameter when
    // they change. Taking the whole QDBusMessage lets one slot serve signals of different
    // signatures.
    if (!bus.connect(service, path, interface, name, relay.get(), SLOT(deliver(QDBusMessage)))) {
        return nullptr;
    }
    return relay;
}

DbusSignalRelay::~DbusSignalRelay() {
    // Needs the same five strings as the connect, which is why the relay keeps copies of them.
    bus_.disconnect(service_, path_, interface_, name_, this, SLOT(deliver(QDBusMessage)));
}

void DbusSignalRelay::deliver(const QDBusMessage& message) {
    if (handler_) {
        handler_(message);
    }
}

DbusSignalRelay::Handler propertiesChangedHandler(PropertiesChangedHandler handler) {
    return [handler = std::move(handler)](const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        // The interface name and the changed values are required; a shorter message is dropped.
        if (args.size() < 2 || !handler) {
            return;
        }
        const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
        // A message with only two arguments still reaches the handler, with an empty list here.
        const QStringList invalidated = args.size() >= 3 ? qdbus_cast<QStringList>(args.at(2)) : QStringList();
        handler(args.at(0).toString(), changed, invalidated);
    };
}

std::unique_ptr<DbusSignalRelay> subscribePropertiesChanged(QDBusConnection bus, const QString& service,
                                                            const QString& path, PropertiesChangedHandler handler) {
    return DbusSignalRelay::subscribe(std::move(bus), service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("PropertiesChanged"),
                                      propertiesChangedHandler(std::move(handler)));
}

} // namespace tavrin
