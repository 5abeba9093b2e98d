#include "UpdateKit/session/StandardUpdater.h"
#include "UpdateKit/feed/ReleaseNotesText.h"
#include "UpdateKit/machinery/StandardUpdateMachinery.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/session/UserDriver.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/LoopbackHttpServer.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace updatekit {
namespace {

using testing::SigningKeys;

using testing::application;

class MemorySettings final : public UpdaterSettings {
public:
    bool checks = true;
    bool downloads = false;
    QString skipped;
    std::optional<QDateTime> last;

    bool automaticChecks() const override { return checks; }
    void setAutomaticChecks(bool on) override { checks = on; }
    bool automaticDownloads() const override { return downloads; }
    void setAutomaticDownloads(bool on) override { downloads = on; }
    QString skippedVersion() const override { return skipped; }
    void setSkippedVersion(const QString& version) override { skipped = version; }
    std::optional<QDateTime> lastScheduledCheck() const override { return last; }
    void setLastScheduledCheck(const QDateTime& when) override { last = when; }
};

// Records what the updater shows and answers a found update with a fixed choice.
// Records what the updater shows and answers a found update with a fixed choice (or keeps the reply, unanswered,
// like a person who has not looked yet).
class RecordingDriver final : public UserDriver {
public:
    std::optional<UpdateChoice> choice = UpdateChoice::install;
    std::vector<std::string> shown;
    QString notes;
    QString error;
    std::function<void(UpdateChoice)> pendingReply;
    std::function<void()> cancel;

    void showChecking(std::function<void()> c) override {
        shown.push_back("checking");
        cancel = std::move(c);
    }
    void showUpToDate(const QString& version) override { shown.push_back("up to date " + version.toStdString()); }
    void showUpdateFound(const AppcastItem& item, const QString& current, const QString& n,
                         std::function<void(UpdateChoice)> reply) override {
        shown.push_back("found " + item.displayVersion().toStdString() + " over " + current.toStdString());
        notes = n;
        if (choice) {
            reply(*choice);
        } else {
            pendingReply = std::move(reply);
        }
    }
    void showDownloadStarted(std::function<void()> c) override {
        shown.push_back("downloading");
        cancel = std::move(c);
    }
    void showDownloading(std::int64_t, std::int64_t) override {}
    void showInstalling() override { shown.push_back("installing"); }
    void showError(const QString& message) override {
        shown.push_back("error");
        error = message;
    }
    void dismiss() override {}
    void bringForward() override { shown.push_back("brought forward"); }

    void reset() {
        choice = UpdateChoice::install;
        shown.clear();
        notes.clear();
        error.clear();
        pendingReply = nullptr;
        cancel = nullptr;
    }
    bool has(const std::string& what) const { return std::find(shown.begin(), shown.end(), what) != shown.end(); }
};

struct StandardUpdaterTest : ::testing::Test {
    QCoreApplication& app = application();
    tavrin::testing::TempDir dir{"updatekit"};
    std::filesystem::path bundle = dir / "Applications" / "Tavrin.app";
    SigningKeys keys;
    testing::LoopbackHttpServer server;
    MemorySettings settings;
    RecordingDriver driver;
    std::vector<std::string> lines;
    int relaunches = 0;
    int quits = 0;
    std::unique_ptr<StandardUpdater> updater;

    void SetUp() override { testing::writeBundle(bundle, "44", "1.2"); }

    void makeUpdater(QUrl feed = {}, std::function<void(UpdateConfiguration&)> adjust = {}) {
        UpdateConfiguration config;
        config.feedUrl = feed.isEmpty() ? server.url("/appcast.xml") : feed;
        config.publicKeys = {keys.publicKeyBase64()};
        config.bundleIdentifier = QStringLiteral("com.velmar.tavrin");
        config.currentVersion = QStringLiteral("44");
        config.currentShortVersion = QStringLiteral("1.2");
        config.systemVersion = QStringLiteral("15.2");
        config.bundlePath = bundle;
        config.relaunch = [this](const std::filesystem::path& b) {
            EXPECT_EQ(b, bundle);
            ++relaunches;
            return true;
        };
        config.quit = [this] { ++quits; };
        config.log = [this](const QString& line) { lines.push_back(line.toStdString()); };
        config.machinery = StandardUpdateMachinery::linked();
        if (adjust) {
            adjust(config);
        }
        updater.reset();
        updater = std::make_unique<StandardUpdater>(config, settings, driver);
        updater->start();
    }

    // Serves a feed and its detached signature (by signer, or none).
    void serveFeed(const QByteArray& feed, const SigningKeys* signer) {
        server.serve(QStringLiteral("/appcast.xml"), feed);
        if (signer != nullptr) {
            server.serve(QStringLiteral("/appcast.xml.sig"), signer->sign(feed).toLatin1() + "\n");
        } else {
            server.remove(QStringLiteral("/appcast.xml.sig"));
        }
    }

    // Publishes a release: the archive at /Tavrin-<short>.tar.xz (the bundle and any extra entries) and a feed
    // naming it.
    QByteArray publish(const QString& version, const QString& shortVersion, const QString& minimumSystem = {},
                       std::optional<QByteArray> servedArchive = std::nullopt, const SigningKeys* signer = nullptr,
                       const std::vector<testing::TarEntry>& extra = {}) {
        std::vector<testing::TarEntry> entries =
            testing::bundleEntries(version.toStdString(), shortVersion.toStdString());
        entries.insert(entries.end(), extra.begin(), extra.end());
        const QByteArray archive = testing::makeTarXz(entries);
        const QString path = QStringLiteral("/Tavrin-%1.tar.xz").arg(shortVersion);
        server.serve(path, servedArchive.value_or(archive));
        server.serve(QStringLiteral("/notes.html"), "<h1>What's new</h1><p>Faster &amp; safer.</p>");
        const QString feed =
            QStringLiteral(R"(<rss version="2.0" xmlns:appcast="urn:tavrin:appcast"><channel><item>
                <appcast:version>%1</appcast:version><appcast:shortVersionString>%2</appcast:shortVersionString>
                %3<appcast:releaseNotesLink>%4</appcast:releaseNotesLink>
                <enclosure url="%5" length="%6" type="application/x-xz" appcast:edSignature="%7"/>
                </item></channel></rss>)")
                .arg(version, shortVersion,
                     minimumSystem.isEmpty()
                         ? QString()
                         : QStringLiteral("<appcast:minimumSystemVersion>%1</appcast:minimumSystemVersion>")
                               .arg(minimumSystem),
                     server.url("/notes.html").toString(), server.url(path).toString())
                .arg(archive.size())
                .arg((signer != nullptr ? *signer : keys).sign(archive));
        serveFeed(feed.toUtf8(), signer != nullptr ? signer : &keys);
        return archive;
    }

    // Runs the event loop until the session ends (bounded; the loopback server answers at once).
    void runSession(int deadlineMs = 10000) {
        QDeadlineTimer deadline(deadlineMs);
        QCoreApplication::processEvents();
        while (updater->sessionInProgress() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(updater->sessionInProgress()) << "update session did not end";
    }
    std::string installedText() const { return testing::readText(bundle / "Contents" / "MacOS" / "Tavrin"); }
    std::size_t entriesBesideTheBundle() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(bundle.parent_path()), {}));
    }
    bool logged(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Runs the event loop until done() holds (bounded).
    template <typename Predicate> bool runUntil(Predicate done, int deadlineMs = 10000) {
        QDeadlineTimer deadline(deadlineMs);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }
};

TEST_F(StandardUpdaterTest, AUserCheckFindsTheNewerBuildInstallsItAndRelaunches) {
    publish("45", "1.3");
    makeUpdater();
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.has("checking"));
    EXPECT_TRUE(driver.has("found 1.3 over 1.2")) << driver.error.toStdString();
    EXPECT_EQ(driver.notes.toStdString(), "What's new\nFaster & safer.");
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(entriesBesideTheBundle(), 1u) << "no staging folder or old copy is left";
}

TEST_F(StandardUpdaterTest, ArchivesThatFailTheTrustCheckInstallNothingAndSaySo) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray&)> serve;
        const char* errorContains;
    };
    const Case cases[] = {
        {"tampered",
         [](const QByteArray& a) {
             QByteArray t = a;
             t[t.size() / 3] = static_cast<char>(t[t.size() / 3] ^ 0x20);
             return t;
         },
         "signature does not match"},
        {"truncated", [](const QByteArray& a) { return a.left(a.size() - 100); }, "truncated"},
        {"padded", [](const QByteArray& a) { return a + QByteArray(64, 'x'); }, "larger than expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray archive = testing::makeTarXz(testing::bundleEntries("45", "1.3"));
        publish("45", "1.3", {}, c.serve(archive));
        driver.reset();
        makeUpdater();
        updater->checkForUpdates();
        runSession();
        EXPECT_TRUE(driver.has("error"));
        EXPECT_TRUE(driver.error.contains(QLatin1String(c.errorContains))) << driver.error.toStdString();
        EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
        EXPECT_EQ(relaunches, 0);
        EXPECT_EQ(entriesBesideTheBundle(), 1u);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("update: FAILED", 0) == 0; }));
    }
}

TEST_F(StandardUpdaterTest, ASignedArchiveWhoseLinksEscapeTogetherIsRefusedAndNothingIsInstalledOrStaged) {
    publish("45", "1.3", {}, std::nullopt, nullptr, testing::escapingLinkChain(false));
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "automatic download" : "the user's check");
        settings.downloads = silent;
        driver.reset();
        lines.clear();
        makeUpdater();
        if (silent) {
            updater->checkForUpdatesInBackground();
        } else {
            updater->checkForUpdates();
        }
        runSession();
        EXPECT_TRUE(logged("update: FAILED: The update was not installed: the update archive holds a link that points "
                           "outside its folder"));
        EXPECT_EQ(driver.error.isEmpty(), silent) << driver.error.toStdString();
        EXPECT_FALSE(updater->hasStagedUpdate());
        EXPECT_FALSE(updater->installStagedUpdateAtQuit());
        EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
        EXPECT_EQ(relaunches, 0);
        EXPECT_EQ(entriesBesideTheBundle(), 1u) << "the staging folder goes with the refused archive";
    }
}

TEST_F(StandardUpdaterTest, AMissingPublicKeyTrustsNothing) {
    publish("45", "1.3");
    makeUpdater();
    UpdateConfiguration config;
    // Rebuild without a key.
    config.feedUrl = server.url("/appcast.xml");
    config.bundleIdentifier = QStringLiteral("com.velmar.tavrin");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    config.machinery = StandardUpdateMachinery::linked();
    updater = std::make_unique<StandardUpdater>(config, settings, driver);
    updater->start();
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.error.contains(QLatin1String("no update public key"))) << driver.error.toStdString();
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
    EXPECT_EQ(server.requests("/Tavrin-1.3.tar.xz"), 0) << "an untrusted feed leads nowhere";
}

TEST_F(StandardUpdaterTest, UpToDateWhenNothingNewerOrTheSystemIsTooOld) {
    for (const auto& [version, minimum] : {std::pair{"44", ""}, std::pair{"45", "26.0"}}) {
        publish(version, "1.x", minimum);
        driver.reset();
        makeUpdater();
        updater->checkForUpdates();
        runSession();
        EXPECT_TRUE(driver.has("up to date 1.2")) << version;
    }
}

TEST_F(StandardUpdaterTest, UnusableFeedsAreFailedChecksWithAMessage) {
    for (const QByteArray& feed : {QByteArray("not xml at all"), QByteArray("<rss><channel></channel></rss>")}) {
        serveFeed(feed, &keys);
        driver.reset();
        makeUpdater();
        updater->checkForUpdates();
        runSession();
        EXPECT_TRUE(driver.has("error"));
        EXPECT_FALSE(driver.error.isEmpty());
    }
    // Plain HTTP away from the loopback interface is never fetched.
    driver.reset();
    makeUpdater(QUrl("http://updates.example.test/appcast.xml"));
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.error.contains(QLatin1String("only HTTPS"))) << driver.error.toStdString();
}

TEST_F(StandardUpdaterTest, SkipIsRememberedAndBackgroundChecksStayQuietAboutIt) {
    publish("45", "1.3");
    driver.choice = UpdateChoice::skip;
    makeUpdater();
    updater->checkForUpdates();
    runSession();
    EXPECT_EQ(settings.skipped, "45");

    driver.reset();
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_FALSE(driver.has("found 1.3 over 1.2"));
    EXPECT_FALSE(driver.has("checking"));
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
}

TEST_F(StandardUpdaterTest, AutomaticDownloadsStageSilentlyAndInstallAtQuit) {
    publish("45", "1.3");
    settings.downloads = true;
    makeUpdater();
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_TRUE(driver.shown.empty());
    EXPECT_TRUE(updater->hasStagedUpdate());
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n") << "the running copy stays until the quit";
    EXPECT_TRUE(updater->installStagedUpdateAtQuit());
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(entriesBesideTheBundle(), 1u);
}

TEST_F(StandardUpdaterTest, NothingIsCheckedBeforeStartAndOneSessionAtATime) {
    publish("45", "1.3");
    UpdateConfiguration config;
    config.feedUrl = server.url("/appcast.xml");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    StandardUpdater notStarted(config, settings, driver);
    notStarted.checkForUpdates();
    EXPECT_FALSE(notStarted.sessionInProgress());
    EXPECT_EQ(server.requests("/appcast.xml"), 0);

    driver.choice = UpdateChoice::later;
    makeUpdater();
    updater->checkForUpdates();
    updater->checkForUpdates();
    runSession();
    EXPECT_EQ(server.requests("/appcast.xml"), 1);
    EXPECT_TRUE(driver.has("brought forward")) << "the second press shows the session already running";
}

// The machinery (the application's module) is asked for at the first check, not at construction or start; while
// it cannot be had every check fails as a failed check does, the person who asked told, and a later check asks again.
TEST_F(StandardUpdaterTest, TheMachineryComesAtTheFirstCheckAndWithoutItChecksFailCleanly) {
    publish("45", "1.3");
    driver.choice = UpdateChoice::later;
    int asked = 0;
    bool available = false;
    makeUpdater({}, [&](UpdateConfiguration& config) {
        config.machinery = [&asked, &available] {
            ++asked;
            return available ? StandardUpdateMachinery::linked()()
                             : MachineryResult{nullptr, QStringLiteral("/app/Contents/PlugIns/m.so is missing")};
        };
    });
    EXPECT_EQ(asked, 0) << "nothing of the machinery is needed before a check";

    updater->checkForUpdatesInBackground();
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_TRUE(logged("update: the update machinery could not be loaded: /app/Contents/PlugIns/m.so is missing"));
    EXPECT_TRUE(driver.shown.empty()) << "a silent check stays silent";
    updater->checkForUpdates();
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_EQ(driver.error.toStdString(),
              "The update feed could not be read: Tavrin's update module could not be loaded.");
    EXPECT_EQ(server.requests("/appcast.xml"), 0);
    EXPECT_EQ(asked, 2);

    available = true;
    driver.reset();
    driver.choice = UpdateChoice::later;
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.has("found 1.3 over 1.2"));
    updater->checkForUpdates();
    runSession();
    EXPECT_EQ(server.requests("/appcast.xml"), 2);
    EXPECT_EQ(asked, 3) << "the machinery, once had, is kept";
}

TEST_F(StandardUpdaterTest, TheDailyScheduleChecksWhenDueAndNotBefore) {
    publish("44", "1.2");
    QDateTime now = QDateTime::fromString("2026-12-21T10:00:00Z", Qt::ISODate);
    UpdateConfiguration config;
    config.feedUrl = server.url("/appcast.xml");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    config.now = [&now] { return now; };
    config.machinery = StandardUpdateMachinery::linked();
    updater = std::make_unique<StandardUpdater>(config, settings, driver);
    int checks = 0;
    updater->onCheckStarted = [&checks](StandardUpdater::CheckKind kind) {
        EXPECT_EQ(kind, StandardUpdater::CheckKind::scheduled);
        ++checks;
    };
    updater->start();
    settings.last = now.addSecs(-3600);
    updater->runScheduledCheckIfDue();
    EXPECT_EQ(checks, 0);
    now = now.addSecs(23 * 3600);
    updater->runScheduledCheckIfDue();
    runSession();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(settings.last, now);
    settings.checks = false;
    now = now.addSecs(2 * 24 * 3600);
    updater->runScheduledCheckIfDue();
    EXPECT_EQ(checks, 1);
}

TEST_F(StandardUpdaterTest, AFeedIsTrustedOnlyWithAGoodSignatureByAConfiguredKeyAndRefusedBeforeParsing) {
    const SigningKeys retired;
    const SigningKeys next;
    // Not even XML: a refusal that names the signature shows the feed was never parsed.
    const QByteArray junk = "<rss><channel><item>";
    struct Case {
        const char* name;
        std::function<void()> serve;
        const char* errorContains;
    };
    const Case cases[] = {
        {"unsigned", [&] { serveFeed(junk, nullptr); }, "the update feed is not signed"},
        {"bad signature",
         [&] {
             serveFeed(junk, nullptr);
             server.serve("/appcast.xml.sig", "bm90IGEgc2lnbmF0dXJl\n");
         },
         "the update feed's signature is malformed"},
        {"altered after signing",
         [&] {
             serveFeed(junk, &keys);
             server.serve("/appcast.xml", junk + " ");
         },
         "the update feed's signature does not match"},
        {"retired key", [&] { serveFeed(junk, &retired); }, "the update feed's signature does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        driver.reset();
        lines.clear();
        makeUpdater({}, [&](UpdateConfiguration& config) {
            config.publicKeys = {keys.publicKeyBase64(), next.publicKeyBase64()};
        });
        updater->checkForUpdates();
        runSession();
        EXPECT_TRUE(driver.error.startsWith(QLatin1String("The update feed was refused: ")))
            << driver.error.toStdString();
        EXPECT_TRUE(driver.error.contains(QLatin1String(c.errorContains))) << driver.error.toStdString();
        EXPECT_FALSE(driver.error.contains(QLatin1String("XML")));
        EXPECT_TRUE(logged("update: FAILED: The update feed was refused: " + std::string(c.errorContains)));
    }
}

TEST_F(StandardUpdaterTest, ASecondKeyLetsTheSigningKeyRotate) {
    const SigningKeys next;
    // This build accepts the current key and the next one; a release signed with the next installs.
    publish("45", "1.3", {}, std::nullopt, &next);
    makeUpdater({}, [&](UpdateConfiguration& config) {
        config.publicKeys = {keys.publicKeyBase64(), next.publicKeyBase64()};
    });
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.error.isEmpty()) << driver.error.toStdString();
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.3\n");
}

TEST_F(StandardUpdaterTest, HostileReleaseNotesLeaveTheMainThreadAnsweringAndShowAsCappedPlainText) {
    publish("45", "1.3");
    // Deeply nested markup (128 KiB, half the notes' size cap): a rich-text layout spends seconds on it, so it must
    // never meet one on the main thread.
    QByteArray hostile;
    while (hostile.size() + 64 < 128 * 1024) {
        hostile += "<table><tr><td><div><b><i>";
    }
    hostile += "tail";
    server.serve("/notes.html", hostile);

    // A second thread stands in for a disarm: it asks the main thread over and over while the session runs, and
    // every question must be answered within a second.
    std::atomic<bool> sessionOver{false};
    std::atomic<int> unanswered{0};
    std::atomic<bool> askerDone{false};
    std::thread asker([&] {
        while (!sessionOver) {
            auto reply = std::make_shared<std::promise<void>>();
            std::future<void> answer = reply->get_future();
            QMetaObject::invokeMethod(
                &app, [reply] { reply->set_value(); }, Qt::QueuedConnection);
            if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
                ++unanswered;
                answer.wait();
            }
        }
        askerDone = true;
    });
    driver.choice = UpdateChoice::later;
    makeUpdater();
    updater->checkForUpdates();
    runSession(200000);
    sessionOver = true;
    // Answer the asker's last question.
    while (!askerDone) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    asker.join();
    EXPECT_EQ(unanswered, 0) << "the main thread went more than a second without answering";
    EXPECT_TRUE(driver.has("found 1.3 over 1.2"));
    EXPECT_LE(driver.notes.size(), ReleaseNotesText::kMaxChars + 80);
    EXPECT_FALSE(driver.notes.contains(u'<'));
    EXPECT_TRUE(driver.notes.contains(QLatin1String("tail")));
}

TEST_F(StandardUpdaterTest, AnItemWithAFieldOverItsCapIsInvalidAndSaysWhich) {
    publish("45", "1.3");
    const QByteArray longVersion(100 * 1000, '9');
    const QByteArray feed = "<rss><channel><item><title>Huge</title><version>" + longVersion +
                            "</version><enclosure url=\"" + server.url("/Tavrin-1.3.tar.xz").toEncoded() +
                            "\"/></item></channel></rss>";
    serveFeed(feed, &keys);
    makeUpdater();
    updater->checkForUpdates();
    runSession();
    EXPECT_EQ(driver.error.toStdString(), "The update feed could not be used: the update feed lists no usable update "
                                          "(item 1 is invalid: its version is longer than 64 characters).");
    EXPECT_EQ(server.requests("/Tavrin-1.3.tar.xz"), 0);
}

TEST_F(StandardUpdaterTest, ATricklingFeedEndsAtItsDeadlineAndAUserCheckReplacesAStuckBackgroundOne) {
    const QByteArray good = publish("45", "1.3");
    const QByteArray feed(50 * 1000, ' ');
    server.trickle("/appcast.xml", feed, 1, std::chrono::milliseconds(20));
    driver.choice = UpdateChoice::later;
    makeUpdater({}, [](UpdateConfiguration& config) { config.deadlines.feed = std::chrono::milliseconds(600); });

    // Left alone, the silent check ends at its deadline instead of holding the session for ever.
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_TRUE(logged("update: FAILED: The update feed could not be read: the server did not send it within"));
    EXPECT_FALSE(updater->sessionInProgress());

    // A person asking while a silent check hangs gets a check of their own at once.
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(runUntil([&] { return server.requests("/appcast.xml") == 2; }));
    updater->checkForUpdates();
    EXPECT_TRUE(logged("update: the background check was abandoned for the user's check"));
    EXPECT_TRUE(driver.has("checking"));
    runSession();
    EXPECT_EQ(server.requests("/appcast.xml"), 3);
    EXPECT_TRUE(driver.error.contains(QLatin1String("did not send it within"))) << driver.error.toStdString();

    // Once the server answers, the user's check finds the update.
    publish("45", "1.3", {}, good);
    driver.reset();
    driver.choice = UpdateChoice::later;
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.has("found 1.3 over 1.2"));
}

TEST_F(StandardUpdaterTest, ADownloadGoesToDiskAsItArrivesAndCancelStopsItLeavingNothingBehind) {
    // A megabyte that does not compress, so the archive arrives in many pieces.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    const QByteArray archive =
        publish("45", "1.3", {}, std::nullopt, nullptr, {{testing::TarEntry::Kind::file, "Tavrin.app/noise", noise}});
    server.trickle("/Tavrin-1.3.tar.xz", archive, 64 * 1024, std::chrono::milliseconds(20));
    makeUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(runUntil([&] { return driver.has("downloading"); }));
    ASSERT_TRUE(driver.cancel) << "Cancel is offered while downloading";
    EXPECT_EQ(entriesBesideTheBundle(), 2u) << "the download goes to its staging folder";
    // What has arrived is in the staging file before the rest comes, not held in memory until the end.
    const auto partial = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path())) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(entry.path() / "update.archive", ec);
            if (!ec && size > 0 && size < static_cast<std::uintmax_t>(archive.size())) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(runUntil([&] { return partial() || !updater->sessionInProgress(); }) && partial());
    ASSERT_TRUE(updater->sessionInProgress());
    driver.cancel();
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_TRUE(logged("update: download cancelled"));
    EXPECT_EQ(entriesBesideTheBundle(), 1u);
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
}

TEST_F(StandardUpdaterTest, AStagedUpdateSurvivesFailingChecksIsNotFetchedAgainAndInstallsAtQuit) {
    publish("45", "1.3");
    settings.downloads = true;
    makeUpdater();
    updater->checkForUpdatesInBackground();
    runSession();
    ASSERT_TRUE(updater->hasStagedUpdate());
    // Three more checks of the same feed: nothing more is downloaded and one staging folder stays.
    for (int i = 0; i < 3; ++i) {
        updater->checkForUpdatesInBackground();
        runSession();
    }
    EXPECT_EQ(server.requests("/Tavrin-1.3.tar.xz"), 1);
    EXPECT_EQ(entriesBesideTheBundle(), 2u);
    EXPECT_TRUE(logged("update: 45 is already staged"));
    // A check that fails (the feed is gone) keeps what is staged.
    server.remove("/appcast.xml");
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_TRUE(logged("update: FAILED: The update feed could not be read"));
    EXPECT_TRUE(updater->hasStagedUpdate());
    EXPECT_TRUE(updater->installStagedUpdateAtQuit());
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_EQ(entriesBesideTheBundle(), 1u);
}

TEST_F(StandardUpdaterTest, ANewerReleaseReplacesTheStagedOneAndLeftoversOfAnEarlierRunAreRemoved) {
    std::filesystem::create_directories(bundle.parent_path() / ".Tavrin-update-Ab12Cd" / "unpacked");
    // Another user's staging folder beside a shared bundle is theirs (only a test running as root can make one).
    const auto othersFolder = bundle.parent_path() / ".Tavrin-update-Zz98Yy";
    std::filesystem::create_directories(othersFolder);
    const bool othersExists = ::chown(othersFolder.c_str(), ::getuid() + 4242, ::getgid()) == 0;
    if (!othersExists) {
        std::filesystem::remove(othersFolder);
    }
    publish("45", "1.3");
    settings.downloads = true;
    makeUpdater();
    EXPECT_FALSE(std::filesystem::exists(bundle.parent_path() / ".Tavrin-update-Ab12Cd"))
        << "this user's staging folder that no process owns is removed at start";
    EXPECT_EQ(std::filesystem::exists(othersFolder), othersExists);
    if (othersExists) {
        std::filesystem::remove(othersFolder);
    }
    updater->checkForUpdatesInBackground();
    runSession();
    publish("46", "1.4");
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_EQ(entriesBesideTheBundle(), 2u) << "one staging folder";
    EXPECT_TRUE(updater->installStagedUpdateAtQuit());
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.4\n");
}

TEST_F(StandardUpdaterTest, CheckForUpdatesDuringAPendingSessionShowsThatSession) {
    // An offer nobody has answered: asking again brings it forward instead of doing nothing.
    publish("45", "1.3");
    driver.choice = std::nullopt;
    makeUpdater();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(runUntil([&] { return static_cast<bool>(driver.pendingReply); }));
    updater->checkForUpdates();
    EXPECT_TRUE(driver.has("brought forward"));
    EXPECT_EQ(server.requests("/appcast.xml"), 1);
    driver.pendingReply(UpdateChoice::later);
    EXPECT_FALSE(updater->sessionInProgress());

    // An offer still waiting for slow release notes: the person sees the check going on, and may cancel it.
    server.trickle("/notes.html", QByteArray(4000, 'n'), 1, std::chrono::milliseconds(20));
    driver.reset();
    driver.choice = std::nullopt;
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(runUntil([&] { return server.requests("/notes.html") == 2; }));
    updater->checkForUpdates();
    EXPECT_TRUE(driver.has("checking"));
    ASSERT_TRUE(driver.cancel);
    driver.cancel();
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_FALSE(driver.has("found 1.3 over 1.2"));

    // A silent download in progress becomes one the person follows, with Cancel, and is then offered; installing it
    // fetches nothing again.
    const QByteArray archive = publish("45", "1.3");
    server.trickle("/Tavrin-1.3.tar.xz", archive, 256, std::chrono::milliseconds(10));
    settings.downloads = true;
    driver.reset();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(runUntil([&] { return server.requests("/Tavrin-1.3.tar.xz") == 1; }));
    EXPECT_FALSE(driver.has("downloading"));
    updater->checkForUpdates();
    EXPECT_TRUE(driver.has("downloading"));
    EXPECT_TRUE(driver.cancel);
    runSession(60000);
    EXPECT_TRUE(driver.has("found 1.3 over 1.2"));
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.3\n");
    EXPECT_EQ(server.requests("/Tavrin-1.3.tar.xz"), 1);
    EXPECT_EQ(relaunches, 1);
}

TEST_F(StandardUpdaterTest, WhileOffersAreHeldABackgroundCheckShowsNothingAndOffersOnRelease) {
    publish("45", "1.3");
    driver.choice = UpdateChoice::later;
    makeUpdater();
    updater->setOffersHeld(true);
    updater->checkForUpdatesInBackground();
    runSession();
    EXPECT_TRUE(driver.shown.empty());
    EXPECT_TRUE(logged("update: the offer of 1.3 waits until offers may show"));
    EXPECT_EQ(server.requests("/notes.html"), 0) << "nothing of a held offer is fetched until it may show";
    updater->setOffersHeld(false);
    EXPECT_TRUE(runUntil([&] { return driver.has("found 1.3 over 1.2"); }));
    runSession();

    // Held while the offer's release notes are on their way (the check began before the arm): the notes that
    // arrive then put nothing on screen, and the offer comes at the release.
    server.trickle("/notes.html", QByteArray(2000, 'n'), 100, std::chrono::milliseconds(20));
    driver.reset();
    driver.choice = UpdateChoice::later;
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(runUntil([&] { return server.requests("/notes.html") == 2; }));
    updater->setOffersHeld(true);
    runSession();
    EXPECT_TRUE(driver.shown.empty());
    updater->setOffersHeld(false);
    EXPECT_TRUE(runUntil([&] { return driver.has("found 1.3 over 1.2"); }));
    runSession();

    // With automatic downloads the held check stages silently, and nothing is offered afterwards.
    settings.downloads = true;
    driver.reset();
    updater->setOffersHeld(true);
    updater->checkForUpdatesInBackground();
    runSession();
    updater->setOffersHeld(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(driver.shown.empty());
    EXPECT_TRUE(updater->hasStagedUpdate());
}

TEST_F(StandardUpdaterTest, ARedirectLoopIsNamedAsOne) {
    server.redirect("/loop-a", "/loop-b");
    server.redirect("/loop-b", "/loop-a");
    makeUpdater(server.url("/loop-a"));
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.error.contains(QLatin1String("redirected in a loop"))) << driver.error.toStdString();
}

} // namespace
} // namespace updatekit
