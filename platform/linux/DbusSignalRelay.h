#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tavrin {

// One D-Bus signal subscription that calls a function: Qt D-Bus delivers signals only to slots, and this is the one
// slot the back end needs. Delivery happens on the main thread; destroying the relay unsubscribes.
class DbusSignalRelay final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QDBusMessage& message)>;

    // None when the bus is not connected or refuses the match.
    static std::unique_ptr<DbusSignalRelay> subscribe(QDBusConnection bus, const QString& service, const QString& path,
                                                      const QString& interface, const QString& name, Handler handler);
    ~DbusSignalRelay() override;

public Q_SLOTS:
    void deliver(const QDBusMessage& message);

private:
    DbusSignalRelay(QDBusConnection bus, QString service, QString path, QString interface, QString name,
                    Handler handler);

    QDBusConnection bus_;
    QString service_, path_, interface_, name_;
    Handler handler_;
};

using PropertiesChangedHandler =
    std::function<void(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)>;

// The relay's handler of a standard PropertiesChanged: handler gets the interface, the changed values and the names of
// the invalidated properties.
DbusSignalRelay::Handler propertiesChangedHandler(PropertiesChangedHandler handler);

// The standard PropertiesChanged of one object.
std::unique_ptr<DbusSignalRelay> subscribePropertiesChanged(QDBusConnection bus, const QString& service,
                                                            const QString& path, PropertiesChangedHandler handler);

} // namespace tavrin
