#pragma once

#include <QDBusConnection>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

namespace tavrin {

// org.freedesktop.DBus.Properties.Get with a short timeout; none when the call fails.
std::optional<QVariant> readDbusProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                         const QString& interface, const QString& name);
// The same Get without waiting: done runs later on the context's thread with the value, or none when the call fails;
// never once the context is gone.
void readDbusPropertyAsync(const QDBusConnection& bus, const QString& service, const QString& path,
                           const QString& interface, const QString& name, QObject* context,
                           std::function<void(std::optional<QVariant>)> done);
// GetAll; none when the call fails.
std::optional<QVariantMap> readDbusProperties(const QDBusConnection& bus, const QString& service, const QString& path,
                                              const QString& interface);

} // namespace tavrin
