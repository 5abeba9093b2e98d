#pragma once

#include "UpdateKit/feed/AppcastItem.h"
#include "UpdateKit/install/BundleSwapper.h"
#include "UpdateKit/session/UpdateConfiguration.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

namespace updatekit {

class UpdateDownloader;
class UpdaterSettings;
class UserDriver;

// The framework's standard updater: checks the appcast on request or on schedule, lets the person choose, then
// downloads, verifies (signature before anything is unpacked), stages the new bundle beside the installed one,
// swaps it in and relaunches. With automatic downloads a background check stages the update silently and it is
// installed when the application quits. Nothing is checked before start().
class StandardUpdater final : public QObject {
    Q_OBJECT
public:
    enum class CheckKind { user, background, scheduled };
    static constexpr qint64 kScheduleIntervalSeconds = 24 * 60 * 60;
    static constexpr qint64 kMaxArchiveBytes = 512ll * 1024 * 1024;
    static constexpr qint64 kMaxNotesBytes = 256 * 1024;

    StandardUpdater(UpdateConfiguration configuration, UpdaterSettings& settings, UserDriver& userDriver,
                    QObject* parent = nullptr);
    ~StandardUpdater() override;

    void start();
    bool started() const { return started_; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    // Whether a check, a choice, a download or an install is under way.
    bool sessionInProgress() const { return phase_ != Phase::idle; }
    void checkForUpdates();
    void checkForUpdatesInBackground();
    // Runs the daily check when it is due (the timer calls this; tests call it on their own clock).
    void runScheduledCheckIfDue();
    // Installs an update that an automatic download staged; the application calls it while it quits.
    bool installStagedUpdateAtQuit();
    bool hasStagedUpdate() const { return stagedBundle_.has_value(); }

    // Observation: every check that really starts (the simulator counts them).
    std::function<void(CheckKind)> onCheckStarted;

private:
    enum class Phase { idle, checking, awaitingChoice, downloading, installing };

    void beginCheck(CheckKind kind);
    void handleFeed(const QByteArray& feed);
    void presentUpdate(const AppcastItem& item);
    void download(const AppcastItem& item);
    void handleArchive(const AppcastItem& item, const QByteArray& archive);
    // Verifies, unpacks and checks the bundle; the staged bundle's path or none after fail().
    std::optional<std::filesystem::path> stage(const AppcastItem& item, const QByteArray& archive);
    void install(const std::filesystem::path& staged);
    // Swaps the staged bundle in and forgets the staging folder, whatever the outcome.
    SwapResult swapIn(const std::filesystem::path& staged);
    void discardStaging();
    void fail(const QString& message);
    void end();
    void scheduleNext();
    void log(const QString& line) const;
    bool userVisible() const { return kind_ == CheckKind::user; }

    UpdateConfiguration config_;
    UpdaterSettings& settings_;
    UserDriver& ui_;
    UpdateDownloader* downloader_ = nullptr;
    QTimer scheduleTimer_;
    bool started_ = false;
    Phase phase_ = Phase::idle;
    CheckKind kind_ = CheckKind::user;
    std::optional<std::filesystem::path> stagedBundle_;
    std::optional<std::filesystem::path> stagingDirectory_;
};

} // namespace updatekit
