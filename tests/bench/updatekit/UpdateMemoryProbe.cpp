// One update session against a loopback server, for measuring its peak memory from the outside:
//   /usr/bin/time -v build/tests/bench/updatekit/updatekit_memory_probe MODE
// MODE: idle (a feed that offers nothing), long-fields (one item with a 100 kB version),
// endless-archive (an update whose archive has no length and never ends, refused at the size cap).
// With --windows the framework's own windows show the session (offscreen is enough: QT_QPA_PLATFORM=offscreen),
// and a found update is answered "Remind Me Later" once its window has been drawn. Prints how the session ended and
// the longest the main thread went without running a 10 ms timer.

#include "UpdateKit/machinery/StandardUpdateMachinery.h"
#include "UpdateKit/session/StandardUpdater.h"
#include "UpdateKit/session/UpdaterSettings.h"
#include "UpdateKit/session/UserDriver.h"
#include "UpdateKit/ui/StandardUserDriver.h"
#include "fakes/TempDir.h"
#include "unit/updatekit/LoopbackHttpServer.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

using namespace updatekit;

class Settings final : public UpdaterSettings {
public:
    bool automaticChecks() const override { return true; }
    void setAutomaticChecks(bool) override {}
    bool automaticDownloads() const override { return false; }
    void setAutomaticDownloads(bool) override {}
    QString skippedVersion() const override { return {}; }
    void setSkippedVersion(const QString&) override {}
    std::optional<QDateTime> lastScheduledCheck() const override { return std::nullopt; }
    void setLastScheduledCheck(const QDateTime&) override {}
};

// Installs whatever is found and remembers how the session ended.
class Driver final : public UserDriver {
public:
    QString outcome;
    void showChecking(std::function<void()>) override {}
    void showUpToDate(const QString&) override { outcome = QStringLiteral("up to date"); }
    void showUpdateFound(const AppcastItem&, const QString&, const QString&,
                         std::function<void(UpdateChoice)> reply) override {
        reply(UpdateChoice::install);
    }
    void showDownloadStarted(std::function<void()>) override {}
    void showDownloading(std::int64_t, std::int64_t) override {}
    void showInstalling() override {}
    void showError(const QString& message) override { outcome = message; }
    void dismiss() override {}
    void bringForward() override {}
};

// Answers every request with a 200 and no length, then sends a megabyte after each megabyte it has written.
class EndlessServer {
public:
    EndlessServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                    socket->write(QByteArray(1 << 20, 'x'));
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                    if (socket->bytesToWrite() < (1 << 20)) {
                        socket->write(QByteArray(1 << 20, 'x'));
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/endless").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

QByteArray feedWith(const QByteArray& version, const QUrl& archive) {
    return "<rss><channel><item><version>" + version + "</version><enclosure url=\"" + archive.toEncoded() +
           "\" edSignature=\"AAAA\"/></item></channel></rss>";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    const bool windows = argc > 2 && std::strcmp(argv[2], "--windows") == 0;
    tavrin::testing::TempDir dir("updatekit-probe");
    const auto bundle = dir / "Applications" / "Tavrin.app";
    testing::writeBundle(bundle, "44", "1.2");
    testing::SigningKeys keys;
    testing::LoopbackHttpServer server;
    EndlessServer endless;

    QByteArray feed;
    if (std::strcmp(mode, "idle") == 0) {
        feed = feedWith("44", server.url("/none"));
    } else if (std::strcmp(mode, "long-fields") == 0) {
        feed = feedWith(QByteArray(100 * 1000, '9'), server.url("/none"));
    } else if (std::strcmp(mode, "endless-archive") == 0) {
        feed = feedWith("45", endless.url());
    } else {
        std::fprintf(stderr, "usage: updatekit_memory_probe idle|long-fields|endless-archive\n");
        return 2;
    }
    server.serve("/appcast.xml", feed);
    server.serve("/appcast.xml.sig", keys.sign(feed).toLatin1());

    UpdateConfiguration config;
    config.feedUrl = server.url("/appcast.xml");
    config.publicKeys = {keys.publicKeyBase64()};
    config.bundleIdentifier = QStringLiteral("com.velmar.tavrin");
    config.currentVersion = QStringLiteral("44");
    config.bundlePath = bundle;
    config.machinery = StandardUpdateMachinery::linked();
    Settings settings;
    Driver driver;
    StandardUserDriver standard;
    StandardUpdater updater(config, settings, windows ? static_cast<UserDriver&>(standard) : driver);
    updater.start();
    updater.checkForUpdates();
    // Answers an offer once it has been on screen for a moment.
    QTimer later;
    QObject::connect(&later, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QLatin1String("Update Available")) {
                for (QPushButton* b : w->findChildren<QPushButton*>()) {
                    if (b->text() == QLatin1String("Remind Me Later")) {
                        b->click();
                    }
                }
            }
        }
    });
    later.start(500);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    tick.start(10);
    while (updater.sessionInProgress()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%s\nlongest main-thread gap: %lld ms\n", driver.outcome.toUtf8().constData(),
                static_cast<long long>(longestGap));
    return 0;
}
