#include "platform/linux/FreedesktopNotifications.h"

#include "platform/dbus/DesktopNotification.h"
#include "platform/linux/ReconnectingBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tavrin {

namespace {
const QString kService = QString::fromLatin1(DesktopNotification::kService);
const QString kPath = QString::fromLatin1(DesktopNotification::kPath);
constexpr int kCallTimeoutMs = 3000;
} // namespace

void FreedesktopNotifications::requestAuthorization(std::uint32_t, std::function<void(bool granted)> completion) {
    const QDBusConnection bus = bus_->connection();
    bool present = false;
    if (bus.isConnected() && bus.interface() != nullptr) {
        const auto registered = bus.interface()->isServiceRegistered(kService);
        present = registered.isValid() && registered.value();
        if (!present) {
            const auto activatable = bus.interface()->activatableServiceNames();
            present = activatable.isValid() && activatable.value().contains(kService);
        }
    }
    if (completion) {
        completion(present);
    }
}

void FreedesktopNotifications::add(const NotificationRequest& request) {
    QDBusConnection bus = bus_->connection();
    if (!bus.isConnected()) {
        return;
    }
    std::uint32_t replaces = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = shown_.find(request.identifier); it != shown_.end()) {
            replaces = it->second;
        }
    }
    const QDBusMessage call = DesktopNotification::notifyCall(QString::fromStdString(request.title),
                                                              QString::fromStdString(request.body), replaces);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        std::lock_guard lock(mutex_);
        shown_[request.identifier] = reply.arguments().at(0).toUInt();
    }
}

void FreedesktopNotifications::removeDelivered(const std::vector<std::string>& identifiers) {
    QDBusConnection bus = bus_->connection();
    for (const std::string& identifier : identifiers) {
        std::uint32_t id = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = shown_.find(identifier);
            if (it == shown_.end()) {
                continue;
            }
            id = it->second;
            shown_.erase(it);
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
        call << id;
        bus.call(call, QDBus::Block, kCallTimeoutMs);
    }
}

} // namespace tavrin
