/*
 * Reads properties of a D-Bus object through the bus's standard Properties interface, singly or as
 * a whole set. Each function checks the connection, builds a Get or GetAll message, sends it under
 * one shared time limit and unwraps the answer. Two of them block until the reply is there; the
 * third leaves it to a watcher that passes the value to a callback. Failures come back as an empty
 * optional, without the D-Bus error.
 */
#include "platform/linux/DbusProperty.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tavrin {

namespace {
// In milliseconds: a blocking read can hold its thread for 3 seconds when the service does not
// answer.
constexpr int kCallTimeoutMs = 3000;
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

std::optional<QVariant> readDbusProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                         const QString& interface, const QString& name) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kPropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // A timeout or refusal arrives as a message of another type, not as an exception, so this
    // check must precede at(0).
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    // Get returns its value wrapped in a D-Bus variant; the wrapper is taken off here.
    return qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant();
}

void readDbusPropertyAsync(const QDBusConnection& bus, const QString& service, const QString& path,
                           const QString& interface, const QString& name, QObject* context,
                           std::function<void(std::optional<QVariant>)> done) {
    if (!bus.isConnected()) {
        done(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kPropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    // Owned by the context, so that a context destroyed first takes the pending answer with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         // Deleted later because this runs inside the watcher's own signal;
                         // otherwise answered watchers would pile up until the context goes.
                         finished->deleteLater();
                         // Also true when the reply carries something other than a variant.
                         if (reply.isError()) {
                             done(std::nullopt);
                         } else {
                             done(reply.value().variant());
                         }
                     });
}

std::optional<QVariantMap> readDbusProperties(const QDBusConnection& bus, const QString& service, const QString& path,
                                              const QString& interface) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kPropertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    return qdbus_cast<QVariantMap>(reply.arguments().at(0));
}

} // namespace tavrin
