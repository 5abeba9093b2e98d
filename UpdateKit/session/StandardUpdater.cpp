#include "UpdateKit/session/StandardUpdater.h"

#include "UpdateKit/feed/AppcastParser.h"
#include "UpdateKit/feed/ReleaseNotesText.h"
#include "UpdateKit/feed/VersionComparator.h"
#include "UpdateKit/install/BundleInfo.h"
#include "UpdateKit/install/BundleSwapper.h"
#include "UpdateKit/session/UpdateMachinery.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/session/UserDriver.h"
#include "UpdateKit/transport/Fetcher.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace updatekit {

namespace {

const char* kindName(StandardUpdater::CheckKind kind) {
    switch (kind) {
    case StandardUpdater::CheckKind::user:
        return "user";
    case StandardUpdater::CheckKind::background:
        return "background";
    case StandardUpdater::CheckKind::scheduled:
        return "scheduled";
    }
    return "user";
}

// The feed's detached signature lives next to it: the same address with ".sig" after the path.
QUrl signatureUrl(const QUrl& feed) {
    QUrl url = feed;
    url.setPath(feed.path() + QStringLiteral(".sig"));
    return url;
}

struct FeedOutcome {
    VerifyResult trust;
    AppcastParseResult parsed;
};

constexpr std::size_t kMaxRefusalsLogged = 3;

} // namespace

StandardUpdater::StandardUpdater(UpdateConfiguration configuration, UpdaterSettings& settings, UserDriver& userDriver,
                                 QObject* parent)
    : QObject(parent), config_(std::move(configuration)), settings_(settings), ui_(userDriver) {
    worker_.setMaxThreadCount(1);
    scheduleTimer_.setSingleShot(true);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { runScheduledCheckIfDue(); });
}

StandardUpdater::~StandardUpdater() {
    // Work in flight touches only its own files; once it is done nothing of the session remains to be answered.
    worker_.waitForDone();
    if (fetcher_) {
        fetcher_->cancel();
    }
    discardSessionStaging();
    discardStaged();
}

bool StandardUpdater::loadMachinery() {
    if (machinery_) {
        return true;
    }
    MachineryResult loaded =
        config_.machinery ? config_.machinery() : MachineryResult{nullptr, QStringLiteral("none was given")};
    if (!loaded.machinery) {
        log(QStringLiteral("update: the update machinery could not be loaded: %1").arg(loaded.error));
        return false;
    }
    std::unique_ptr<Fetcher> fetcher = loaded.machinery->makeFetcher();
    if (!fetcher) {
        log(QStringLiteral("update: the update machinery made no fetcher"));
        return false;
    }
    machinery_ = std::move(loaded.machinery);
    fetcher_ = std::move(fetcher);
    return true;
}

void StandardUpdater::log(const QString& line) const {
    if (config_.log) {
        config_.log(line);
    }
}

QString StandardUpdater::currentDisplayVersion() const {
    return config_.currentShortVersion.isEmpty() ? config_.currentVersion : config_.currentShortVersion;
}

template <typename Result>
void StandardUpdater::offMainThread(std::function<Result()> work, std::function<void(const Result&)> then) {
    const std::uint64_t session = session_;
    // The answer is posted to this object: if it is gone by then, Qt drops the call (the destructor waits for the
    // worker first, so the object outlives every post).
    worker_.start([this, session, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            this,
            [this, session, then = std::move(then), result] {
                if (session == session_) {
                    then(*result);
                }
            },
            Qt::QueuedConnection);
    });
}

void StandardUpdater::start() {
    if (started_) {
        return;
    }
    started_ = true;
    log(QStringLiteral("update: updater started (version %1, automatic checks %2)")
            .arg(config_.currentVersion, automaticallyChecksForUpdates() ? "on" : "off"));
    removeLeftoverStaging();
    scheduleNext();
}

// A staging folder outlives its process only when that process ended before installing or discarding it; nothing
// in it can be used again (its session is gone), so the first start afterwards removes it. Only this user's: another
// user running the same installed bundle may have an update staged there.
void StandardUpdater::removeLeftoverStaging() {
    if (config_.bundlePath.empty()) {
        return;
    }
    const std::string prefix = "." + config_.applicationName.toStdString() + "-update-";
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(config_.bundlePath.parent_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        struct stat info {};
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6 && it->is_directory(kind) &&
            !it->is_symlink(kind) && ::lstat(it->path().c_str(), &info) == 0 && info.st_uid == ::getuid()) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
            log(QStringLiteral("update: removed the leftover staging folder %1").arg(QString::fromStdString(name)));
        }
    }
}

bool StandardUpdater::automaticallyChecksForUpdates() const {
    return settings_.automaticChecks();
}

void StandardUpdater::setAutomaticallyChecksForUpdates(bool on) {
    settings_.setAutomaticChecks(on);
    scheduleNext();
}

bool StandardUpdater::automaticallyDownloadsUpdates() const {
    return settings_.automaticDownloads();
}

void StandardUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    settings_.setAutomaticDownloads(on);
}

void StandardUpdater::scheduleNext() {
    scheduleTimer_.stop();
    if (!started_ || !automaticallyChecksForUpdates()) {
        return;
    }
    const QDateTime now = config_.now();
    const std::optional<QDateTime> last = settings_.lastScheduledCheck();
    qint64 wait = 0;
    if (last && *last <= now) {
        wait = std::max<qint64>(0, kScheduleIntervalSeconds - last->secsTo(now));
    }
    // A last check in the future (a clock that was wrong) counts as due rather than blocking checks for ever.
    scheduleTimer_.start(std::chrono::milliseconds(wait * 1000 + 1000));
}

void StandardUpdater::runScheduledCheckIfDue() {
    if (!started_ || !automaticallyChecksForUpdates()) {
        return;
    }
    const QDateTime now = config_.now();
    const std::optional<QDateTime> last = settings_.lastScheduledCheck();
    if (last && *last <= now && last->secsTo(now) < kScheduleIntervalSeconds) {
        scheduleNext();
        return;
    }
    settings_.setLastScheduledCheck(now);
    beginCheck(CheckKind::scheduled);
    scheduleNext();
}

void StandardUpdater::checkForUpdates() {
    beginCheck(CheckKind::user);
}

void StandardUpdater::checkForUpdatesInBackground() {
    beginCheck(CheckKind::background);
}

void StandardUpdater::setOffersHeld(bool held) {
    if (offersHeld_ == held) {
        return;
    }
    offersHeld_ = held;
    if (held || !heldOffer_ || sessionInProgress()) {
        return;
    }
    const AppcastItem item = *std::exchange(heldOffer_, std::nullopt);
    if (staged_ && VersionComparator::compare(item.version, staged_->item.version) <= 0) {
        return;
    }
    kind_ = CheckKind::background;
    visible_ = false;
    installChosen_ = false;
    log(QStringLiteral("update: offering %1, held back earlier").arg(item.displayVersion()));
    offer(item);
}

// "Checking for updates…" lasts until there is an answer: through the feed, then the release notes of what it found.
void StandardUpdater::showChecking() {
    QPointer<StandardUpdater> self(this);
    const std::uint64_t session = session_;
    ui_.showChecking([self, session] {
        if (self && self->session_ == session &&
            (self->phase_ == Phase::checking || (self->phase_ == Phase::awaitingChoice && !self->offerShown_))) {
            self->cancelSession(QStringLiteral("update: check cancelled"));
        }
    });
}

bool StandardUpdater::joinSession() {
    switch (phase_) {
    case Phase::idle:
        return false;
    case Phase::checking:
        if (!visible_) {
            // A silent check may be stuck on a slow server; the person's own check replaces it.
            cancelSession(
                QStringLiteral("update: the %1 check was abandoned for the user's check").arg(kindName(kind_)));
            return false;
        }
        break;
    case Phase::awaitingChoice:
        if (!offerShown_ && !visible_) {
            // The offer waits for its release notes: the person sees the check going on until it shows.
            visible_ = true;
            log(QStringLiteral("update: the user's check shows the check in progress"));
            showChecking();
            return true;
        }
        break;
    case Phase::downloading:
        if (!visible_) {
            visible_ = true;
            log(QStringLiteral("update: the user's check shows the download in progress"));
            showDownload();
            return true;
        }
        break;
    case Phase::installing:
        if (!visible_) {
            visible_ = true;
            log(QStringLiteral("update: the user's check shows the install in progress"));
            ui_.showInstalling();
            return true;
        }
        break;
    }
    log(QStringLiteral("update: a session is in progress; its window is brought forward"));
    ui_.bringForward();
    return true;
}

void StandardUpdater::beginCheck(CheckKind kind) {
    if (!started_) {
        log(QStringLiteral("update: check ignored (updater not started)"));
        return;
    }
    if (sessionInProgress()) {
        if (kind != CheckKind::user) {
            log(QStringLiteral("update: check ignored (an update session is in progress)"));
            return;
        }
        if (joinSession()) {
            return;
        }
    }
    if (config_.feedUrl.isEmpty() && kind != CheckKind::user) {
        // Nothing to ask; only a person who asked is told.
        log(QStringLiteral("update: no update feed; %1 check skipped").arg(kindName(kind)));
        return;
    }
    // This check decides afresh what to offer.
    heldOffer_.reset();
    kind_ = kind;
    visible_ = kind == CheckKind::user;
    installChosen_ = false;
    phase_ = Phase::checking;
    if (onCheckStarted) {
        onCheckStarted(kind);
    }
    log(QStringLiteral("update: checking (%1)").arg(kindName(kind)));
    if (visible_) {
        showChecking();
    }
    if (config_.feedUrl.isEmpty()) {
        fail(QStringLiteral("This build has no update feed."));
        return;
    }
    if (!loadMachinery()) {
        fail(QStringLiteral("The update feed could not be read: %1's update module could not be loaded.")
                 .arg(config_.applicationName));
        return;
    }
    QPointer<StandardUpdater> self(this);
    fetcher_->fetch(config_.feedUrl,
                    {static_cast<std::int64_t>(AppcastParser::kMaxFeedBytes) + 1, 0, config_.deadlines.feed},
                    [self](const DownloadResult& result) {
                        if (!self) {
                            return;
                        }
                        if (!result.ok()) {
                            self->fail(QStringLiteral("The update feed could not be read: %1.").arg(result.error));
                            return;
                        }
                        self->fetchFeedSignature(result.data);
                    });
}

void StandardUpdater::fetchFeedSignature(const QByteArray& feed) {
    QPointer<StandardUpdater> self(this);
    const QUrl url = signatureUrl(config_.feedUrl);
    fetcher_->fetch(url, {kMaxFeedSignatureBytes, 0, config_.deadlines.feed}, [self, feed](const DownloadResult& r) {
        if (!self) {
            return;
        }
        if (!r.ok()) {
            self->log(QStringLiteral("update: the feed's signature could not be read: %1").arg(r.error));
        }
        // Trust first: nothing of the feed is parsed before its signature holds.
        const QString signature = r.ok() ? QString::fromLatin1(r.data).trimmed() : QString();
        const QStringList keys = self->config_.publicKeys;
        self->offMainThread<FeedOutcome>(
            [machinery = self->machinery_, feed, signature, keys] {
                FeedOutcome outcome;
                outcome.trust = machinery->verify(feed, signature, keys, SignatureVerifier::Subject::feed);
                if (outcome.trust.ok) {
                    outcome.parsed = AppcastParser::parse(feed);
                }
                return outcome;
            },
            [self](const FeedOutcome& outcome) {
                if (!outcome.trust.ok) {
                    self->fail(QStringLiteral("The update feed was refused: %1.").arg(outcome.trust.error));
                    return;
                }
                self->handleFeed(outcome.parsed);
            });
    });
}

void StandardUpdater::handleFeed(const AppcastParseResult& parsed) {
    for (std::size_t i = 0; i < parsed.refused.size() && i < kMaxRefusalsLogged; ++i) {
        log(QStringLiteral("update: feed %1").arg(parsed.refused[i]));
    }
    if (!parsed.ok()) {
        fail(QStringLiteral("The update feed could not be used: %1.").arg(parsed.error));
        return;
    }
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : parsed.items) {
        if (VersionComparator::compare(item.version, config_.currentVersion) <= 0) {
            continue;
        }
        if (!item.minimumSystemVersion.isEmpty() && !config_.systemVersion.isEmpty() &&
            VersionComparator::compare(config_.systemVersion, item.minimumSystemVersion) < 0) {
            continue;
        }
        if (best == nullptr || VersionComparator::compare(item.version, best->version) > 0) {
            best = &item;
        }
    }
    if (best == nullptr) {
        log(QStringLiteral("update: up to date (%1)").arg(config_.currentVersion));
        if (visible_) {
            ui_.showUpToDate(currentDisplayVersion());
        }
        end();
        return;
    }
    const AppcastItem item = *best;
    log(QStringLiteral("update: found %1 (%2)").arg(item.displayVersion(), item.version));
    if (staged_ && VersionComparator::compare(item.version, staged_->item.version) <= 0) {
        // What is staged is current: nothing is fetched again.
        if (visible_) {
            offer(staged_->item);
            return;
        }
        log(QStringLiteral("update: %1 is already staged and is installed when the application quits")
                .arg(staged_->item.version));
        end();
        return;
    }
    if (!visible_ && item.version == settings_.skippedVersion()) {
        log(QStringLiteral("update: %1 skipped by the user").arg(item.version));
        end();
        return;
    }
    if (!visible_ && automaticallyDownloadsUpdates()) {
        download(item);
        return;
    }
    offer(item);
}

void StandardUpdater::offer(const AppcastItem& item) {
    if (!visible_ && offersHeld_) {
        heldOffer_ = item;
        log(QStringLiteral("update: the offer of %1 waits until offers may show").arg(item.displayVersion()));
        end();
        return;
    }
    phase_ = Phase::awaitingChoice;
    offerShown_ = false;
    if (item.releaseNotesLink.isEmpty() || !fetcher_->allows(item.releaseNotesLink)) {
        presentUpdate(item, {});
        return;
    }
    QPointer<StandardUpdater> self(this);
    fetcher_->fetch(item.releaseNotesLink, {kMaxNotesBytes, 0, config_.deadlines.notes},
                    [self, item](const DownloadResult& result) {
                        if (!self) {
                            return;
                        }
                        if (!result.ok()) {
                            self->log(QStringLiteral("update: release notes not shown: %1").arg(result.error));
                            self->presentUpdate(item, {});
                            return;
                        }
                        const QByteArray bytes = result.data;
                        self->offMainThread<QString>(
                            [bytes] { return ReleaseNotesText::fromBytes(bytes); },
                            [self, item](const QString& notes) { self->presentUpdate(item, notes); });
                    });
}

void StandardUpdater::presentUpdate(const AppcastItem& item, const QString& notes) {
    if (!visible_ && offersHeld_) {
        // Offers were held while the notes arrived.
        heldOffer_ = item;
        log(QStringLiteral("update: the offer of %1 waits until offers may show").arg(item.displayVersion()));
        end();
        return;
    }
    offerShown_ = true;
    QPointer<StandardUpdater> self(this);
    const std::uint64_t session = session_;
    ui_.showUpdateFound(item, currentDisplayVersion(), notes, [self, session, item](UpdateChoice choice) {
        if (self && self->session_ == session && self->phase_ == Phase::awaitingChoice) {
            self->choose(item, static_cast<int>(choice));
        }
    });
}

void StandardUpdater::choose(const AppcastItem& item, int choice) {
    switch (static_cast<UpdateChoice>(choice)) {
    case UpdateChoice::install:
        log(QStringLiteral("update: install of %1 chosen").arg(item.version));
        kind_ = CheckKind::user;
        visible_ = true;
        installChosen_ = true;
        if (staged_ && staged_->item.version == item.version) {
            phase_ = Phase::installing;
            ui_.showInstalling();
            install();
            return;
        }
        download(item);
        return;
    case UpdateChoice::skip:
        log(QStringLiteral("update: %1 skipped").arg(item.version));
        settings_.setSkippedVersion(item.version);
        break;
    case UpdateChoice::later:
        log(QStringLiteral("update: reminder later for %1").arg(item.version));
        break;
    }
    end();
}

void StandardUpdater::showDownload() {
    QPointer<StandardUpdater> self(this);
    const std::uint64_t session = session_;
    ui_.showDownloadStarted([self, session] {
        if (self && self->session_ == session && self->phase_ == Phase::downloading) {
            self->cancelSession(QStringLiteral("update: download cancelled"));
        }
    });
}

void StandardUpdater::download(const AppcastItem& item) {
    phase_ = Phase::downloading;
    discardSessionStaging();
    // Staging beside the bundle keeps the final swap a rename on one file system.
    const std::filesystem::path parent = config_.bundlePath.parent_path();
    std::string pattern = (parent / ("." + config_.applicationName.toStdString() + "-update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail(QStringLiteral("The update was not installed: no staging folder could be made next to %1.")
                 .arg(QString::fromStdString(config_.bundlePath.string())));
        return;
    }
    const std::filesystem::path directory(pattern);
    sessionStaging_ = directory;
    log(QStringLiteral("update: downloading %1").arg(item.enclosureUrl.toDisplayString()));
    if (visible_) {
        showDownload();
    }
    QPointer<StandardUpdater> self(this);
    fetcher_->fetchToFile(
        item.enclosureUrl, directory / "update.archive",
        {kMaxArchiveBytes, item.enclosureLength, config_.deadlines.archive},
        [self, item, directory](const DownloadResult& result) {
            if (!self) {
                return;
            }
            if (!result.ok()) {
                self->fail(QStringLiteral("The update could not be downloaded: %1.").arg(result.error));
                return;
            }
            self->phase_ = Phase::installing;
            if (self->visible_) {
                self->ui_.showInstalling();
            }
            const UpdateConfiguration& c = self->config_;
            UpdateConfiguration config;
            config.publicKeys = c.publicKeys;
            config.bundleIdentifier = c.bundleIdentifier;
            config.bundlePath = c.bundlePath;
            self->offMainThread<StageOutcome>(
                [machinery = self->machinery_, config, item, directory] {
                    return stage(*machinery, config, item, directory);
                },
                [self, item, directory](const StageOutcome& outcome) { self->handleStaged(item, directory, outcome); });
        },
        [self](std::int64_t received, std::int64_t total) {
            if (self && self->visible_) {
                self->ui_.showDownloading(received, total);
            }
        });
}

StandardUpdater::StageOutcome StandardUpdater::stage(const UpdateMachinery& machinery,
                                                     const UpdateConfiguration& config, const AppcastItem& item,
                                                     const std::filesystem::path& directory) {
    const std::filesystem::path archivePath = directory / "update.archive";
    // Trust first: nothing of an archive is unpacked before its signature holds.
    const VerifyResult verified = machinery.verifyFile(archivePath, item.edSignature, config.publicKeys);
    if (!verified.ok) {
        return {std::nullopt, QStringLiteral("The update was not installed: %1.").arg(verified.error)};
    }
    const std::filesystem::path unpacked = directory / "unpacked";
    std::error_code ec;
    std::filesystem::create_directory(unpacked, ec);
    const ExtractResult extracted = machinery.extract(archivePath, unpacked);
    std::filesystem::remove(archivePath, ec);
    if (!extracted.ok) {
        return {std::nullopt, QStringLiteral("The update was not installed: %1.").arg(extracted.error)};
    }
    const std::filesystem::path bundle = unpacked / config.bundlePath.filename();
    const auto identifier = BundleInfo::string(bundle, QStringLiteral("CFBundleIdentifier"));
    const auto version = BundleInfo::string(bundle, QStringLiteral("CFBundleVersion"));
    if (!std::filesystem::is_directory(bundle, ec) || !identifier || *identifier != config.bundleIdentifier) {
        return {std::nullopt, QStringLiteral("The update was not installed: the archive does not hold %1.")
                                  .arg(QString::fromStdString(config.bundlePath.filename().string()))};
    }
    if (!version || VersionComparator::compare(*version, item.version) != 0) {
        return {std::nullopt,
                QStringLiteral("The update was not installed: the archive holds another version than the feed names.")};
    }
    return {bundle, {}};
}

void StandardUpdater::handleStaged(const AppcastItem& item, const std::filesystem::path& directory,
                                   const StageOutcome& outcome) {
    if (!outcome.bundle) {
        fail(outcome.error);
        return;
    }
    log(QStringLiteral("update: %1 verified and staged").arg(item.version));
    // One staging folder: the newer update replaces what was staged before.
    discardStaged();
    staged_ = Staged{item, directory, *outcome.bundle};
    sessionStaging_.reset();
    if (installChosen_) {
        install();
        return;
    }
    if (visible_) {
        // The person joined a silent download: what is ready now is theirs to install.
        offer(item);
        return;
    }
    // An automatic download waits for the quit; the running copy stays untouched until then.
    end();
}

void StandardUpdater::install() {
    const SwapResult swapped = BundleSwapper::swap(staged_->bundle, config_.bundlePath);
    discardStaged();
    if (!swapped.ok) {
        fail(QStringLiteral("The update was not installed: %1.").arg(swapped.error));
        return;
    }
    log(QStringLiteral("update: installed; relaunching"));
    ui_.dismiss();
    phase_ = Phase::idle;
    visible_ = false;
    ++session_;
    if (config_.relaunch && !config_.relaunch(config_.bundlePath)) {
        log(QStringLiteral("update: relaunch FAILED; the new version starts next time"));
    }
    if (config_.quit) {
        config_.quit();
    }
}

bool StandardUpdater::installStagedUpdateAtQuit() {
    if (!staged_) {
        return false;
    }
    if (sessionInProgress()) {
        // A download being checked or unpacked is let finish first, so its folder can go with the session.
        worker_.waitForDone();
        cancelSession(QStringLiteral("update: the session in progress ends with the application"));
    }
    const SwapResult swapped = BundleSwapper::swap(staged_->bundle, config_.bundlePath);
    discardStaged();
    log(swapped.ok ? QStringLiteral("update: installed at quit")
                   : QStringLiteral("update: install at quit FAILED: %1").arg(swapped.error));
    return swapped.ok;
}

void StandardUpdater::discardSessionStaging() {
    if (sessionStaging_) {
        std::error_code ignored;
        std::filesystem::remove_all(*sessionStaging_, ignored);
        sessionStaging_.reset();
    }
}

void StandardUpdater::discardStaged() {
    if (staged_) {
        std::error_code ignored;
        std::filesystem::remove_all(staged_->directory, ignored);
        staged_.reset();
    }
}

void StandardUpdater::cancelSession(const QString& why) {
    log(why);
    if (fetcher_) {
        fetcher_->cancel();
    }
    discardSessionStaging();
    if (visible_) {
        ui_.dismiss();
    }
    phase_ = Phase::idle;
    visible_ = false;
    installChosen_ = false;
    ++session_;
}

// A failed session loses only its own download; an update staged earlier stays for the quit.
void StandardUpdater::fail(const QString& message) {
    log(QStringLiteral("update: FAILED: %1").arg(message));
    if (fetcher_) {
        fetcher_->cancel();
    }
    discardSessionStaging();
    if (visible_) {
        ui_.showError(message);
    }
    phase_ = Phase::idle;
    visible_ = false;
    installChosen_ = false;
    ++session_;
}

void StandardUpdater::end() {
    if (visible_) {
        ui_.dismiss();
    }
    phase_ = Phase::idle;
    visible_ = false;
    installChosen_ = false;
    ++session_;
}

} // namespace updatekit
