#include "AppProcessHarness.h"
#include "core/BundleLocator.h"
#include "ui/PixelCount.h"
#include "ui/ScreenshotPath.h"
#include "unit/updatekit/UpdateFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An HTTP server on 127.0.0.1 serving fixed files, each connection on a thread of its own (the test has no event
// loop). A path may be trickled: sent a chunk at a time with a pause between, like a slow link.
class FileServer {
public:
    FileServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FileServer() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : clients_) {
            t.join();
        }
        ::close(fd_);
    }
    void serve(const std::string& path, QByteArray body, std::size_t chunk = 0) {
        std::lock_guard lock(mutex_);
        files_[path] = {std::move(body), chunk};
    }
    void remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        files_.erase(path);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    struct File {
        QByteArray body;
        std::size_t chunk = 0; // 0: all at once
    };

    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                clients_.emplace_back([this, client] { answer(client); });
            }
        }
    }
    void answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        File file;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            if (auto it = files_.find(path); it != files_.end()) {
                file = it->second;
                found = true;
            }
        }
        const std::string head = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                 "\r\nContent-Length: " + std::to_string(file.body.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const qsizetype chunk = file.chunk > 0 ? static_cast<qsizetype>(file.chunk) : file.body.size();
        for (qsizetype sent = 0; sent < file.body.size() && !stop_;) {
            const ssize_t n = ::send(client, file.body.constData() + sent,
                                     static_cast<std::size_t>(std::min(chunk, file.body.size() - sent)), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += n;
            if (file.chunk > 0) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
    std::mutex mutex_;
    std::map<std::string, File> files_;
};

void setInfoString(const fs::path& bundle, const std::string& key, const std::string& value) {
    const fs::path plist = bundle / "Contents" / "Info.plist";
    std::string text = updatekit::testing::readText(plist);
    const std::string keyLine = "<key>" + key + "</key>";
    const std::size_t at = text.find(keyLine);
    ASSERT_NE(at, std::string::npos) << key;
    const std::size_t open = text.find("<string>", at);
    const std::size_t close = text.find("</string>", open);
    text.replace(open + 8, close - open - 8, value);
    std::ofstream(plist, std::ios::trunc) << text;
}

// A gzip-compressed tar of a folder, its entries named from the folder's parent ("Tavrin.app/...").
QByteArray tarOf(const fs::path& folder) {
    std::vector<char> buffer(256 * 1024 * 1024);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_options(a, "gzip:compression-level=1");
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder.parent_path()).string();
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        if (it->is_directory()) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            archive_write_header(a, entry);
        } else {
            const QByteArray data = [&] {
                QFile f(QString::fromStdString(it->path().string()));
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }();
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, static_cast<int>(fs::status(it->path()).permissions()) & 0777);
            archive_entry_set_size(entry, data.size());
            archive_write_header(a, entry);
            archive_write_data(a, data.constData(), static_cast<size_t>(data.size()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

// A copy of the built bundle whose feed is a loopback server and whose key is the test's, and a newer build of it
// published there: version 9.9.9 (build 2), signed with the same key.
struct UpdateEndToEndTest : ::testing::Test {
    TestWorld world;
    FileServer server;
    updatekit::testing::SigningKeys keys;
    fs::path installed = world.root() / "Applications" / "Tavrin.app";
    QByteArray newerArchive;
    std::unique_ptr<ChildProcess> app;

    void SetUp() override {
        const fs::path built = fs::path(tavrinExecutable()).parent_path().parent_path().parent_path();
        fs::create_directories(installed.parent_path());
        fs::copy(built, installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        setInfoString(installed, "TavrinUpdateFeedURL", server.url("/appcast.xml"));
        setInfoString(installed, "TavrinUpdatePublicKey", keys.publicKeyBase64().toStdString());
        setInfoString(installed, "CFBundleVersion", "1");

        const fs::path newer = world.root() / "release" / "Tavrin.app";
        fs::create_directories(newer.parent_path());
        fs::copy(installed, newer, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        setInfoString(newer, "CFBundleVersion", "2");
        setInfoString(newer, "CFBundleShortVersionString", "9.9.9");
        newerArchive = tarOf(newer);
    }
    void TearDown() override {
        // The relaunched copy runs detached from the test; end it by its pid file.
        if (const auto text = updatekit::testing::readText(world.pidFile()); !text.empty()) {
            const pid_t pid = static_cast<pid_t>(std::stol(text));
            if (pid > 0 && (!app || pid != app->pid())) {
                ::kill(pid, SIGTERM);
                waitUntil([pid] { return ::kill(pid, 0) != 0; }, 10s);
            }
        }
    }

    // Publishes the newer build (served as given) and a feed naming it, signed; returns the feed.
    QByteArray publish(const QByteArray& served, std::size_t chunk = 0) {
        server.serve("/Tavrin-9.9.9.tar.gz", served, chunk);
        const std::string feed =
            "<rss version=\"2.0\" xmlns:appcast=\"urn:tavrin:appcast\"><channel><item><title>9.9.9</title>"
            "<appcast:version>2</appcast:version><appcast:shortVersionString>9.9.9</appcast:shortVersionString>"
            "<enclosure url=\"" +
            server.url("/Tavrin-9.9.9.tar.gz") + "\" length=\"" + std::to_string(newerArchive.size()) +
            "\" type=\"application/gzip\" appcast:edSignature=\"" + keys.sign(newerArchive).toStdString() +
            "\"/></item></channel></rss>";
        server.serve("/appcast.xml", QByteArray::fromStdString(feed));
        server.serve("/appcast.xml.sig", keys.sign(QByteArray::fromStdString(feed)).toLatin1());
        return QByteArray::fromStdString(feed);
    }
    // The framework's preferences before the launch, with the daily check already done today: only the checks a test
    // asks for run (a fresh install's first scheduled check would otherwise race them).
    void startInstalledApp(bool automaticDownloads = true) {
        ASSERT_EQ(world.sim({"updates", "busy", "0"}).code, 0);
        // Past the first-run walkthrough, so that its window does not stand behind the update's in the pictures.
        world.skipOnboarding();
        const std::string today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        std::ofstream(world.simDirectory() / "updates.json", std::ios::trunc)
            << R"({"automaticChecks": true, "automaticDownloads": )" << (automaticDownloads ? "true" : "false")
            << R"(, "lastScheduledCheck": ")" << today << R"("})";
        app = std::make_unique<ChildProcess>((installed / "Contents" / "MacOS" / "Tavrin").string(),
                                             std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    // A shown window's frame (x, y, width, height) from the simulator's list of windows.
    std::optional<std::array<int, 4>> frameOf(const std::string& title) const {
        std::istringstream lines(world.sim({"ui", "windows"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(title + "\tvisible 1\t", 0) == 0) {
                std::array<int, 4> frame{};
                std::istringstream(line.substr(line.rfind('\t') + 1)) >> frame[0] >> frame[1] >> frame[2] >> frame[3];
                return frame;
            }
        }
        return std::nullopt;
    }
    // The framework's windows wear the application's dark palette and open where its settings window does, centred
    // on the screen (a light window at the top-left corner under the menu bar was the fault): a picture of the window
    // for a person to look at, and of the whole screen. A window that grew since it opened (a result in the place
    // of its progress) keeps its top, as the settings window does, and so is centred across only.
    enum class Since { opened, grown };
    void expectStyledAndPlacedAsTheApplicationsOwn(const std::string& title, const std::string& picture,
                                                   Since since = Since::opened) {
        const fs::path file = screenshotPath(picture + ".png");
        ASSERT_EQ(world.sim({"ui", "screenshot", title, file.string()}).code, 0) << title;
        EXPECT_EQ(world.sim({"screen", screenshotPath(picture + "-screen.png").string()}).code, 0);
        const QImage image(QString::fromStdString(file.string()));
        ASSERT_FALSE(image.isNull()) << file;
        const int dark = countPixels(image, image.rect(), [](const QColor& c) { return c.lightness() < 64; });
        EXPECT_GT(dark, image.width() * image.height() * 3 / 4) << title << " is not drawn dark";
        const auto frame = frameOf(title);
        ASSERT_TRUE(frame) << title;
        ASSERT_EQ(world.sim({"settings", "open"}).code, 0);
        const auto settings = frameOf("Tavrin Settings");
        ASSERT_TRUE(settings);
        EXPECT_NEAR((*frame)[0] + (*frame)[2] / 2, (*settings)[0] + (*settings)[2] / 2, 2) << title;
        if (since == Since::opened) {
            EXPECT_NEAR((*frame)[1] + (*frame)[3] / 2, (*settings)[1] + (*settings)[3] / 2, 2) << title;
        }
        ASSERT_EQ(world.sim({"ui", "close", "Tavrin Settings"}).code, 0);
    }
    // Presses a button of the update window once it is shown.
    void press(const std::string& text) {
        ASSERT_TRUE(waitUntil([&] { return world.sim({"ui", "press", text}).code == 0; }, 20s)) << text;
    }
};

TEST_F(UpdateEndToEndTest, CheckForUpdatesInstallsTheSignedNewerBuildAndTheRelaunchRunsIt) {
    publish(newerArchive);
    startInstalledApp();
    ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
    press("Install Update");
    // The old copy quits through its clean path, then the installed one starts.
    EXPECT_TRUE(world.waitForLog("update: installed; relaunching", 1, 30s));
    EXPECT_TRUE(world.waitForLog("clean exit", 1, 20s));
    EXPECT_TRUE(world.waitForLog("update: updater started (version 2, automatic checks on)", 1, 30s));
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleShortVersionString"), "9.9.9");
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    // The relaunched copy is the new version, as its About pane says.
    ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    ASSERT_TRUE(waitUntil([&] { return world.sim({"settings", "open"}).code == 0; }, 20s));
    ASSERT_EQ(world.sim({"ui", "press", "About"}).code, 0);
    EXPECT_NE(world.sim({"ui", "tree", "Tavrin Settings"}).out.find("label\tVersion 9.9.9"), std::string::npos);
    EXPECT_FALSE(fs::exists(world.root() / "Applications" / "Tavrin.app.old"));
}

TEST_F(UpdateEndToEndTest, ATamperedArchiveInstallsNothingAndSaysSo) {
    QByteArray tampered = newerArchive;
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x40);
    publish(tampered);
    startInstalledApp();
    ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
    ASSERT_TRUE(waitUntil([&] { return frameOf("Update Available").has_value(); }, 20s));
    expectStyledAndPlacedAsTheApplicationsOwn("Update Available", "update-available");
    press("Install Update");
    EXPECT_TRUE(waitUntil(
        [&] {
            return world.sim({"ui", "tree", "Software Update"}).out.find("Update Error!") != std::string::npos;
        },
        20s));
    EXPECT_NE(world.sim({"ui", "tree", "Software Update"}).out.find("signature does not match"), std::string::npos);
    expectStyledAndPlacedAsTheApplicationsOwn("Software Update", "update-error", Since::grown);
    EXPECT_TRUE(world.waitForLog("update: FAILED: The update was not installed: the update's signature does not match: "
                                 "the archive was altered or signed by someone else."));
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleVersion"), "1");
    EXPECT_TRUE(app->running());
    // Nothing is left beside the bundle.
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateEndToEndTest, AFeedSignedWithARetiredKeyOrNotSignedIsRefusedWithTheReasonInTheWindowAndTheLog) {
    const QByteArray feed = publish(newerArchive);
    const updatekit::testing::SigningKeys retired;
    server.serve("/appcast.xml.sig", retired.sign(feed).toLatin1());
    startInstalledApp();
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string reason;
    };
    const Case cases[] = {
        {"retired key", [] {},
         "the update feed's signature does not match: the feed was altered or signed with a key this build does not "
         "accept"},
        {"not signed", [&] { server.remove("/appcast.xml.sig"); }, "the update feed is not signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
        ASSERT_TRUE(world.waitForLog("update: FAILED: The update feed was refused: " + c.reason + "."));
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string tree = world.sim({"ui", "tree", "Software Update"}).out;
                return tree.find("Update Error!") != std::string::npos &&
                       tree.find("The update feed was refused: " + c.reason) != std::string::npos;
            },
            20s));
        press("OK");
    }
    EXPECT_EQ(world.count("update: downloading " + server.url("/Tavrin-9.9.9.tar.gz")), 0);
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleVersion"), "1");
}

TEST_F(UpdateEndToEndTest, ADownloadShowsItsProgressWithCancelAndCancelLeavesNothing) {
    // A slow link: the archive arrives a chunk every 50 ms, so the download is on screen long enough to look at.
    publish(newerArchive, 64 * 1024);
    startInstalledApp();
    ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
    press("Install Update");
    ASSERT_TRUE(world.waitForLog("update: downloading " + server.url("/Tavrin-9.9.9.tar.gz")));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Some of it has arrived: the window says how much of how much.
            return world.sim({"ui", "tree", "Software Update"}).out.find(" of ") != std::string::npos;
        },
        20s));
    expectStyledAndPlacedAsTheApplicationsOwn("Software Update", "update-downloading");
    // The press only lands on an enabled button.
    press("Cancel");
    EXPECT_TRUE(world.waitForLog("update: download cancelled"));
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleVersion"), "1");
    EXPECT_TRUE(app->running());
    EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
}

// Whether the process has a file mapped whose name holds part.
bool mapsFile(pid_t pid, const std::string& part) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The updater's machinery is a module of the bundle, loaded at the first check: a launch maps none of it nor the
// libraries only it needs; while the module is missing or broken a check is a failed check in the window and the log,
// and the application goes on; put back, the next check loads it.
TEST_F(UpdateEndToEndTest, TheMachineryLoadsAtTheFirstCheckAndWithoutItACheckFailsInTheWindow) {
    publish(newerArchive);
    const fs::path module = installed / "Contents" / "PlugIns" / "libTavrinUpdateKit.so";
    const fs::path aside = world.root() / "libTavrinUpdateKit.so";
    ASSERT_TRUE(fs::exists(module));
    fs::rename(module, aside);
    startInstalledApp(false);
    for (const char* library : {"libTavrinUpdateKit.so", "libQt6Network.so", "libsodium.so", "libarchive.so"}) {
        EXPECT_FALSE(mapsFile(app->pid(), library)) << library << " is loaded at launch";
    }
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [] {}, module.string() + " is missing"},
        {"broken", [&] { std::ofstream(module) << "cut short\n"; }, module.string() + " could not be loaded: "},
    };
    const std::string failed =
        "update: FAILED: The update feed could not be read: Tavrin's update module could not be loaded.";
    int failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
        ASSERT_TRUE(world.waitForLog(failed, ++failures));
        EXPECT_NE(updatekit::testing::readText(world.logFile())
                      .find("update: the update machinery could not be loaded: " + c.reason),
                  std::string::npos);
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string tree = world.sim({"ui", "tree", "Software Update"}).out;
                return tree.find("Update Error!") != std::string::npos &&
                       tree.find("The update feed could not be read: Tavrin's update module could not be loaded.") !=
                           std::string::npos;
            },
            20s));
        EXPECT_EQ(world
                      .sim({"ui", "screenshot", "Software Update",
                            screenshotPath(std::string("update-module-") + c.name + ".png").string()})
                      .code,
                  0);
        press("OK");
        EXPECT_TRUE(app->running());
    }
    fs::rename(aside, module);
    ASSERT_EQ(world.sim({"updates", "check"}).code, 0);
    ASSERT_TRUE(waitUntil([&] { return frameOf("Update Available").has_value(); }, 20s));
    EXPECT_TRUE(mapsFile(app->pid(), "libTavrinUpdateKit.so"));
    EXPECT_TRUE(mapsFile(app->pid(), "libQt6Network.so"));
    press("Remind Me Later");
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleVersion"), "1");
}

TEST_F(UpdateEndToEndTest, AnUpdateFoundWhileArmedIsOfferedAtTheDisarmAndNotBefore) {
    publish(newerArchive);
    // Offers rather than silent downloads.
    startInstalledApp(false);
    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    ASSERT_TRUE(world.waitForLog("update: the offer of 9.9.9 waits until offers may show"));
    EXPECT_EQ(world.simValue({"get", "override"}), "1");
    EXPECT_NE(world.sim({"ui", "tree", "Update Available"}).code, 0) << "nothing is put on screen while armed";
    ASSERT_EQ(world.sim({"url", "tavrin://disarm"}).code, 0);
    EXPECT_TRUE(world.waitForLog("update: offering 9.9.9, held back earlier"));
    press("Remind Me Later");
    EXPECT_EQ(BundleLocator::infoString(installed, "CFBundleVersion"), "1");
}

} // namespace
} // namespace tavrin::testing
