#include "UpdateKit/session/StandardUpdater.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/session/UserDriver.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/LoopbackHttpServer.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace updatekit {
namespace {

using testing::SigningKeys;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "updatekit_unit_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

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
class RecordingDriver final : public UserDriver {
public:
    UpdateChoice choice = UpdateChoice::install;
    std::vector<std::string> shown;
    QString notes;
    QString error;

    void showChecking(std::function<void()>) override { shown.push_back("checking"); }
    void showUpToDate(const QString& version) override { shown.push_back("up to date " + version.toStdString()); }
    void showUpdateFound(const AppcastItem& item, const QString& current, const QString& n,
                         std::function<void(UpdateChoice)> reply) override {
        shown.push_back("found " + item.displayVersion().toStdString() + " over " + current.toStdString());
        notes = n;
        reply(choice);
    }
    void showDownloading(std::int64_t, std::int64_t) override {}
    void showInstalling() override { shown.push_back("installing"); }
    void showError(const QString& message) override {
        shown.push_back("error");
        error = message;
    }
    void dismiss() override {}

    void reset() {
        choice = UpdateChoice::install;
        shown.clear();
        notes.clear();
        error.clear();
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

    void makeUpdater(QUrl feed = {}) {
        UpdateConfiguration config;
        config.feedUrl = feed.isEmpty() ? server.url("/appcast.xml") : feed;
        config.publicKey = keys.publicKeyBase64();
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
        updater = std::make_unique<StandardUpdater>(config, settings, driver);
        updater->start();
    }

    // Publishes a release: the archive at /Tavrin-<short>.tar.xz and a feed naming it.
    QByteArray publish(const QString& version, const QString& shortVersion, const QString& minimumSystem = {},
                       std::optional<QByteArray> servedArchive = std::nullopt) {
        const QByteArray archive =
            testing::makeTarXz(testing::bundleEntries(version.toStdString(), shortVersion.toStdString()));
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
                .arg(keys.sign(archive));
        server.serve(QStringLiteral("/appcast.xml"), feed.toUtf8());
        return archive;
    }

    // Runs the event loop until the session ends (bounded; the loopback server answers at once).
    void runSession() {
        QDeadlineTimer deadline(10000);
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

TEST_F(StandardUpdaterTest, AMissingPublicKeyTrustsNothing) {
    publish("45", "1.3");
    makeUpdater();
    UpdateConfiguration config;
    // Rebuild without a key.
    config.feedUrl = server.url("/appcast.xml");
    config.bundleIdentifier = QStringLiteral("com.velmar.tavrin");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    updater = std::make_unique<StandardUpdater>(config, settings, driver);
    updater->start();
    updater->checkForUpdates();
    runSession();
    EXPECT_TRUE(driver.error.contains(QLatin1String("no update public key"))) << driver.error.toStdString();
    EXPECT_EQ(installedText(), "#!/bin/sh\necho 1.2\n");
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
        server.serve("/appcast.xml", feed);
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
}

TEST_F(StandardUpdaterTest, TheDailyScheduleChecksWhenDueAndNotBefore) {
    publish("44", "1.2");
    QDateTime now = QDateTime::fromString("2026-12-21T10:00:00Z", Qt::ISODate);
    UpdateConfiguration config;
    config.feedUrl = server.url("/appcast.xml");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    config.now = [&now] { return now; };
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

} // namespace
} // namespace updatekit
