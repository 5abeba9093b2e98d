#include "platform/linux/MutterDisplaySleep.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <unistd.h>

#include <utility>

namespace tavrin {

namespace {
constexpr int kCallTimeoutMs = 5000;
constexpr int kPowerSaveOff = 3;
} // namespace

MutterDisplaySleep::MutterDisplaySleep(QDBusConnection sessionBus) : bus_(std::move(sessionBus)) {}

MutterDisplaySleep::~MutterDisplaySleep() = default;

DisplaySleepStart MutterDisplaySleep::turnOff(std::function<void(const DisplaySleepEnd&)> done) {
    if (!bus_.isConnected()) {
        return {0, "no session bus"};
    }
    QDBusMessage set =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QString::fromLatin1(kService) << QStringLiteral("PowerSaveMode")
        << QVariant::fromValue(QDBusVariant(kPowerSaveOff));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(set, kCallTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         done(DisplaySleepEnd{w->isError() ? 1 : 0});
                     });
    return {static_cast<int>(::getpid()), {}};
}

} // namespace tavrin
