#pragma once

#include "UpdateKit/feed/AppcastItem.h"
#include "UpdateKit/install/BundleSwapper.h"
#include "UpdateKit/session/UpdateConfiguration.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace updatekit {

class Fetcher;
class UpdateMachinery;
class UpdaterSettings;
class UserDriver;
struct AppcastParseResult;

// The framework's standard updater: checks the appcast on request or on schedule, lets the person choose, then
// downloads, verifies (signature before anything is unpacked), stages the new bundle beside the installed one,
// swaps it in and relaunches. With automatic downloads a background check stages the update silently and it is
// installed when the application quits. Nothing is checked before start().
//
// What a server sends never costs the main thread more than the bytes it receives: the feed's signature check and
// parsing, the release notes' conversion to text and the archive's check and unpacking run on a worker thread, an
// archive is streamed to its staging file, and every transfer has an overall deadline. A staged update stays staged
// until it is installed or replaced by a newer one (one staging folder at a time), whatever later checks find.
class StandardUpdater final : public QObject {
    Q_OBJECT
public:
    enum class CheckKind { user, background, scheduled };
    static constexpr qint64 kScheduleIntervalSeconds = 24 * 60 * 60;
    static constexpr qint64 kMaxArchiveBytes = 512ll * 1024 * 1024;
    static constexpr qint64 kMaxNotesBytes = 256 * 1024;
    static constexpr qint64 kMaxFeedSignatureBytes = 1024;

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
    // A user's check. While another session runs, its window comes forward, a silent download becomes visible, and
    // a silent check is abandoned for this one.
    void checkForUpdates();
    void checkForUpdatesInBackground();
    // Runs the daily check when it is due (the timer calls this; tests call it on their own clock).
    void runScheduledCheckIfDue();
    // While held, checks that nobody asked for put nothing on screen: an update found then is offered once offers
    // are allowed again (automatic downloads still stage silently). The application holds them while it is armed.
    void setOffersHeld(bool held);
    bool offersHeld() const { return offersHeld_; }
    // Installs an update that an automatic download staged; the application calls it while it quits.
    bool installStagedUpdateAtQuit();
    bool hasStagedUpdate() const { return staged_.has_value(); }

    // Observation: every check that really starts (the simulator counts them).
    std::function<void(CheckKind)> onCheckStarted;

private:
    enum class Phase { idle, checking, awaitingChoice, downloading, installing };
    struct Staged {
        AppcastItem item;
        std::filesystem::path directory; // the staging folder beside the installed bundle
        std::filesystem::path bundle;    // the unpacked, checked bundle inside it
    };
    struct StageOutcome {
        std::optional<std::filesystem::path> bundle;
        QString error;
    };

    void beginCheck(CheckKind kind);
    // Asks for the machinery once it is needed; false (logged) while there is none.
    bool loadMachinery();
    // A user's check while a session runs; true when it was dealt with (the session goes on).
    bool joinSession();
    void showChecking();
    void fetchFeedSignature(const QByteArray& feed);
    void handleFeed(const AppcastParseResult& parsed);
    void offer(const AppcastItem& item);
    void presentUpdate(const AppcastItem& item, const QString& notes);
    void choose(const AppcastItem& item, int choice);
    void download(const AppcastItem& item);
    void showDownload();
    void handleStaged(const AppcastItem& item, const std::filesystem::path& directory, const StageOutcome& outcome);
    // Verifies, unpacks and checks the downloaded archive; runs on the worker thread and touches no member.
    static StageOutcome stage(const UpdateMachinery& machinery, const UpdateConfiguration& config,
                              const AppcastItem& item, const std::filesystem::path& directory);
    void install();
    void removeLeftoverStaging();
    void discardSessionStaging();
    void discardStaged();
    void cancelSession(const QString& why);
    void fail(const QString& message);
    void end();
    void scheduleNext();
    void log(const QString& line) const;
    // Runs work on the worker thread, then then(result) on this thread unless the session has moved on meanwhile.
    template <typename Result>
    void offMainThread(std::function<Result()> work, std::function<void(const Result&)> then);
    QString currentDisplayVersion() const;

    UpdateConfiguration config_;
    UpdaterSettings& settings_;
    UserDriver& ui_;
    // Both made at the first check and kept for the object's life: every session begins with a check. The worker's
    // tasks hold the machinery too.
    std::shared_ptr<UpdateMachinery> machinery_;
    std::unique_ptr<Fetcher> fetcher_;
    QTimer scheduleTimer_;
    bool started_ = false;
    Phase phase_ = Phase::idle;
    CheckKind kind_ = CheckKind::user;
    // The person follows this session on screen (their own check, or one they joined).
    bool visible_ = false;
    // The person chose Install for this session's update.
    bool installChosen_ = false;
    bool offersHeld_ = false;
    // The offer of this session is on screen (not still waiting for its release notes).
    bool offerShown_ = false;
    // Bumped whenever a session ends or is abandoned, so that late answers of its transfers and work are dropped.
    std::uint64_t session_ = 0;
    std::optional<AppcastItem> heldOffer_;
    std::optional<Staged> staged_;
    std::optional<std::filesystem::path> sessionStaging_;
    QThreadPool worker_;
};

} // namespace updatekit
