#pragma once

// A notification of Tavrin's through org.freedesktop.Notifications, sent by the application and by tavrinctl alike:
// one sender name, the themed icon, and the desktop-entry hint by which a desktop shows it as Tavrin's and applies
// the user's notification settings for Tavrin.

#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace tavrin::DesktopNotification {

inline constexpr const char* kService = "org.freedesktop.Notifications";
inline constexpr const char* kPath = "/org/freedesktop/Notifications";
inline constexpr const char* kAppName = "Tavrin";
// The desktop entry's name without ".desktop": also the icon's name and the application id under Wayland.
inline constexpr const char* kDesktopEntry = "com.velmar.tavrin";

// The Notify call showing title and body; replaces is the server's id of the one it takes the place of (0: none).
inline QDBusMessage notifyCall(const QString& title, const QString& body, std::uint32_t replaces = 0) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    const QString entry = QString::fromLatin1(kDesktopEntry);
    call << QString::fromLatin1(kAppName) << replaces << entry << title << body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), entry}} << -1;
    return call;
}

} // namespace tavrin::DesktopNotification
