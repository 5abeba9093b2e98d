#pragma once

#include <QDBusConnection>
#include <QVariant>

#include <optional>

namespace tavrin {

// org.freedesktop.DBus.Properties.Get with a short timeout; none when the call fails.
std::optional<QVariant> readDbusProperty(const QDBusConnection& bus, const QString& service, const QString& path,
                                         const QString& interface, const QString& name);
// GetAll; none when the call fails.
std::optional<QVariantMap> readDbusProperties(const QDBusConnection& bus, const QString& service, const QString& path,
                                              const QString& interface);

} // namespace tavrin
