#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>

namespace updatekit {

// What the updater knows of the application it updates. Everything comes from the application's bundle and the
// platform; the framework reads nothing on its own.
struct UpdateConfiguration {
    QUrl feedUrl;             // the appcast; empty disables checking
    QString publicKey;        // base64 Ed25519 key; empty makes every update untrusted
    QString bundleIdentifier; // an update must carry the same one
    QString currentVersion;   // build number of the running copy
    QString currentShortVersion;
    QString systemVersion; // the running OS's version, compared with an item's minimum
    QString applicationName = QStringLiteral("Tavrin");
    std::filesystem::path bundlePath; // the installed bundle that an update replaces

    // Starts the freshly installed bundle once this process has gone; false when it could not be started.
    std::function<bool(const std::filesystem::path& bundle)> relaunch;
    // Asks the application to quit (it quits through its clean path, then the relaunched copy starts).
    std::function<void()> quit;
    // One diagnostic line per step worth knowing about.
    std::function<void(const QString& line)> log;
    // Wall time; injectable so tests can step the daily schedule.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

} // namespace updatekit
