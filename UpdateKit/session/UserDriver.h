#pragma once

#include "UpdateKit/feed/AppcastItem.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace updatekit {

// What the person chose about a found update.
enum class UpdateChoice { install, skip, later };

// The updater's user interface: the framework tells it what to show, it reports what the person chose. Only
// user-initiated checks show progress, "up to date" and errors; a background check shows only a found update, and
// that only while the application lets offers show.
class UserDriver {
public:
    virtual ~UserDriver() = default;
    UserDriver() = default;
    UserDriver(const UserDriver&) = delete;
    UserDriver& operator=(const UserDriver&) = delete;

    // A user-initiated check has started; cancel stops it.
    virtual void showChecking(std::function<void()> cancel) = 0;
    virtual void showUpToDate(const QString& displayVersion) = 0;
    // notes is the release notes' text (possibly empty); reply is called once.
    virtual void showUpdateFound(const AppcastItem& item, const QString& currentDisplayVersion, const QString& notes,
                                 std::function<void(UpdateChoice)> reply) = 0;
    // A download the person can follow has started; cancel stops it and ends the session.
    virtual void showDownloadStarted(std::function<void()> cancel) = 0;
    virtual void showDownloading(std::int64_t received, std::int64_t total) = 0;
    virtual void showInstalling() = 0;
    virtual void showError(const QString& message) = 0;
    // The session ended: close progress windows (a result or an error stays until the person closes it).
    virtual void dismiss() = 0;
    // The person asked again while this session's window is up: bring it to the front.
    virtual void bringForward() = 0;
};

} // namespace updatekit
