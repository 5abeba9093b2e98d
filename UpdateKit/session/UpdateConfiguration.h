#pragma once

#include "UpdateKit/session/UpdateMachinery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>

namespace updatekit {

// What the updater knows of the application it updates. Everything comes from the application's bundle and the
// platform; the framework reads nothing on its own.
struct UpdateConfiguration {
    QUrl feedUrl; // the appcast; empty disables checking; its signature is at the same address plus ".sig"
    // Base64 Ed25519 keys that the feed and the archives must be signed with: the current key and, while it is
    // being rotated, a second one. None makes every feed and update untrusted.
    QStringList publicKeys;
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
    // The transfers, trust checks and unpacking, asked for at the first check rather than at launch. None makes
    // every check fail.
    UpdateMachineryFactory machinery;
    // The most each transfer may take from its start, however the server paces it.
    struct Deadlines {
        std::chrono::milliseconds feed{60 * 1000};
        std::chrono::milliseconds notes{30 * 1000};
        std::chrono::milliseconds archive{30 * 60 * 1000};
    } deadlines;

    // Wall time; injectable so tests can step the daily schedule.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

} // namespace updatekit
