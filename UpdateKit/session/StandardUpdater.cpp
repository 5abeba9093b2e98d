#include "UpdateKit/session/StandardUpdater.h"

#include "UpdateKit/feed/AppcastParser.h"
#include "UpdateKit/feed/VersionComparator.h"
#include "UpdateKit/install/ArchiveExtractor.h"
#include "UpdateKit/install/BundleInfo.h"
#include "UpdateKit/install/BundleSwapper.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/session/UserDriver.h"
#include "UpdateKit/transport/UpdateDownloader.h"
#include "UpdateKit/transport/UrlPolicy.h"
#include "UpdateKit/trust/SignatureVerifier.h"

#include <QFile>
#include <QPointer>
#include <QTextDocumentFragment>

#include <cstdlib>
#include <system_error>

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

// Release notes are shown as plain text: no remote content, no scripts, nothing that could reach out.
QString notesText(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(u'<')) {
        return QTextDocumentFragment::fromHtml(text).toPlainText().trimmed();
    }
    return text.trimmed();
}

} // namespace

StandardUpdater::StandardUpdater(UpdateConfiguration configuration, UpdaterSettings& settings, UserDriver& userDriver,
                                 QObject* parent)
    : QObject(parent), config_(std::move(configuration)), settings_(settings), ui_(userDriver),
      downloader_(new UpdateDownloader(this)) {
    scheduleTimer_.setSingleShot(true);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { runScheduledCheckIfDue(); });
}

StandardUpdater::~StandardUpdater() {
    downloader_->cancel();
    if (stagingDirectory_ && !stagedBundle_) {
        std::error_code ignored;
        std::filesystem::remove_all(*stagingDirectory_, ignored);
    }
}

void StandardUpdater::log(const QString& line) const {
    if (config_.log) {
        config_.log(line);
    }
}

void StandardUpdater::start() {
    if (started_) {
        return;
    }
    started_ = true;
    log(QStringLiteral("update: updater started (version %1, automatic checks %2)")
            .arg(config_.currentVersion, automaticallyChecksForUpdates() ? "on" : "off"));
    scheduleNext();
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

void StandardUpdater::beginCheck(CheckKind kind) {
    if (!started_) {
        log(QStringLiteral("update: check ignored (updater not started)"));
        return;
    }
    if (sessionInProgress()) {
        log(QStringLiteral("update: check ignored (an update session is in progress)"));
        return;
    }
    if (config_.feedUrl.isEmpty() && kind != CheckKind::user) {
        // Nothing to ask; only a person who asked is told.
        log(QStringLiteral("update: no update feed; %1 check skipped").arg(kindName(kind)));
        return;
    }
    kind_ = kind;
    phase_ = Phase::checking;
    if (onCheckStarted) {
        onCheckStarted(kind);
    }
    log(QStringLiteral("update: checking (%1)").arg(kindName(kind)));
    if (userVisible()) {
        QPointer<StandardUpdater> self(this);
        ui_.showChecking([self] {
            if (self && self->phase_ == Phase::checking) {
                self->downloader_->cancel();
                self->log(QStringLiteral("update: check cancelled"));
                self->end();
            }
        });
    }
    if (config_.feedUrl.isEmpty()) {
        fail(QStringLiteral("This build has no update feed."));
        return;
    }
    QPointer<StandardUpdater> self(this);
    downloader_->fetch(config_.feedUrl, static_cast<qint64>(AppcastParser::kMaxFeedBytes) + 1, 0,
                       [self](const DownloadResult& result) {
                           if (!self) {
                               return;
                           }
                           if (!result.ok()) {
                               self->fail(QStringLiteral("The update feed could not be read: %1").arg(result.error));
                               return;
                           }
                           self->handleFeed(result.data);
                       });
}

void StandardUpdater::handleFeed(const QByteArray& feed) {
    const AppcastParseResult parsed = AppcastParser::parse(feed);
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
        if (userVisible()) {
            ui_.showUpToDate(config_.currentShortVersion.isEmpty() ? config_.currentVersion
                                                                   : config_.currentShortVersion);
        }
        end();
        return;
    }
    const AppcastItem item = *best;
    log(QStringLiteral("update: found %1 (%2)").arg(item.displayVersion(), item.version));
    if (!userVisible() && item.version == settings_.skippedVersion()) {
        log(QStringLiteral("update: %1 skipped by the user").arg(item.version));
        end();
        return;
    }
    if (!userVisible() && automaticallyDownloadsUpdates()) {
        download(item);
        return;
    }
    presentUpdate(item);
}

void StandardUpdater::presentUpdate(const AppcastItem& item) {
    phase_ = Phase::awaitingChoice;
    QPointer<StandardUpdater> self(this);
    auto show = [self, item](const QString& notes) {
        if (!self) {
            return;
        }
        const QString current = self->config_.currentShortVersion.isEmpty() ? self->config_.currentVersion
                                                                            : self->config_.currentShortVersion;
        self->ui_.showUpdateFound(item, current, notes, [self, item](UpdateChoice choice) {
            if (!self || self->phase_ != Phase::awaitingChoice) {
                return;
            }
            switch (choice) {
            case UpdateChoice::install:
                self->log(QStringLiteral("update: install of %1 chosen").arg(item.version));
                self->kind_ = CheckKind::user;
                self->download(item);
                return;
            case UpdateChoice::skip:
                self->log(QStringLiteral("update: %1 skipped").arg(item.version));
                self->settings_.setSkippedVersion(item.version);
                break;
            case UpdateChoice::later:
                self->log(QStringLiteral("update: reminder later for %1").arg(item.version));
                break;
            }
            self->end();
        });
    };
    if (!item.releaseNotesLink.isEmpty() && UrlPolicy::isAllowed(item.releaseNotesLink)) {
        downloader_->fetch(item.releaseNotesLink, kMaxNotesBytes, 0, [show](const DownloadResult& result) {
            show(result.ok() ? notesText(result.data) : QString());
        });
        return;
    }
    show(QString());
}

void StandardUpdater::download(const AppcastItem& item) {
    phase_ = Phase::downloading;
    log(QStringLiteral("update: downloading %1").arg(item.enclosureUrl.toDisplayString()));
    QPointer<StandardUpdater> self(this);
    downloader_->fetch(
        item.enclosureUrl, kMaxArchiveBytes, item.enclosureLength,
        [self, item](const DownloadResult& result) {
            if (!self) {
                return;
            }
            if (!result.ok()) {
                self->fail(QStringLiteral("The update could not be downloaded: %1").arg(result.error));
                return;
            }
            self->handleArchive(item, result.data);
        },
        [self](std::int64_t received, std::int64_t total) {
            if (self && self->userVisible()) {
                self->ui_.showDownloading(received, total);
            }
        });
}

std::optional<std::filesystem::path> StandardUpdater::stage(const AppcastItem& item, const QByteArray& archive) {
    // Trust first: nothing of an archive is written out or unpacked before its signature holds.
    const VerifyResult verified = SignatureVerifier::verify(archive, item.edSignature, config_.publicKey);
    if (!verified.ok) {
        fail(QStringLiteral("The update was not installed: %1.").arg(verified.error));
        return std::nullopt;
    }
    // Staging beside the bundle keeps the final swap a rename on one file system.
    const std::filesystem::path parent = config_.bundlePath.parent_path();
    std::string pattern = (parent / ("." + config_.applicationName.toStdString() + "-update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail(QStringLiteral("The update was not installed: no staging folder could be made next to %1.")
                 .arg(QString::fromStdString(config_.bundlePath.string())));
        return std::nullopt;
    }
    stagingDirectory_ = std::filesystem::path(pattern);
    const std::filesystem::path archivePath = *stagingDirectory_ / "update.tar.xz";
    const std::filesystem::path unpacked = *stagingDirectory_ / "unpacked";
    {
        QFile file(QString::fromStdString(archivePath.string()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(archive) != archive.size()) {
            fail(QStringLiteral("The update was not installed: the archive could not be saved."));
            return std::nullopt;
        }
    }
    std::error_code ec;
    std::filesystem::create_directory(unpacked, ec);
    const ExtractResult extracted = ArchiveExtractor::extract(archivePath, unpacked);
    if (!extracted.ok) {
        fail(QStringLiteral("The update was not installed: %1.").arg(extracted.error));
        return std::nullopt;
    }
    const std::filesystem::path bundle = unpacked / config_.bundlePath.filename();
    const auto identifier = BundleInfo::string(bundle, QStringLiteral("CFBundleIdentifier"));
    const auto version = BundleInfo::string(bundle, QStringLiteral("CFBundleVersion"));
    if (!std::filesystem::is_directory(bundle, ec) || !identifier || *identifier != config_.bundleIdentifier) {
        fail(QStringLiteral("The update was not installed: the archive does not hold %1.")
                 .arg(QString::fromStdString(config_.bundlePath.filename().string())));
        return std::nullopt;
    }
    if (!version || VersionComparator::compare(*version, item.version) != 0) {
        fail(QStringLiteral("The update was not installed: the archive holds another version than the feed names."));
        return std::nullopt;
    }
    return bundle;
}

void StandardUpdater::handleArchive(const AppcastItem& item, const QByteArray& archive) {
    phase_ = Phase::installing;
    if (userVisible()) {
        ui_.showInstalling();
    }
    const std::optional<std::filesystem::path> staged = stage(item, archive);
    if (!staged) {
        return;
    }
    log(QStringLiteral("update: %1 verified and staged").arg(item.version));
    if (!userVisible()) {
        // An automatic download waits for the quit; the running copy stays untouched until then.
        stagedBundle_ = staged;
        end();
        return;
    }
    install(*staged);
}

SwapResult StandardUpdater::swapIn(const std::filesystem::path& staged) {
    const SwapResult swapped = BundleSwapper::swap(staged, config_.bundlePath);
    discardStaging();
    stagedBundle_.reset();
    return swapped;
}

void StandardUpdater::discardStaging() {
    if (stagingDirectory_) {
        std::error_code ignored;
        std::filesystem::remove_all(*stagingDirectory_, ignored);
        stagingDirectory_.reset();
    }
}

void StandardUpdater::install(const std::filesystem::path& staged) {
    const SwapResult swapped = swapIn(staged);
    if (!swapped.ok) {
        fail(QStringLiteral("The update was not installed: %1.").arg(swapped.error));
        return;
    }
    log(QStringLiteral("update: installed; relaunching"));
    ui_.dismiss();
    phase_ = Phase::idle;
    if (config_.relaunch && !config_.relaunch(config_.bundlePath)) {
        log(QStringLiteral("update: relaunch FAILED; the new version starts next time"));
    }
    if (config_.quit) {
        config_.quit();
    }
}

bool StandardUpdater::installStagedUpdateAtQuit() {
    if (!stagedBundle_) {
        return false;
    }
    const SwapResult swapped = swapIn(*stagedBundle_);
    log(swapped.ok ? QStringLiteral("update: installed at quit")
                   : QStringLiteral("update: install at quit FAILED: %1").arg(swapped.error));
    return swapped.ok;
}

void StandardUpdater::fail(const QString& message) {
    log(QStringLiteral("update: FAILED: %1").arg(message));
    discardStaging();
    if (userVisible()) {
        ui_.showError(message);
    }
    phase_ = Phase::idle;
}

void StandardUpdater::end() {
    if (userVisible()) {
        ui_.dismiss();
    }
    phase_ = Phase::idle;
}

} // namespace updatekit
