#include "platform/linux/DbusProperty.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace tavrin {

namespace {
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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    return qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant();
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
