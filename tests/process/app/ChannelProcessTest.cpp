#include "AppProcessHarness.h"

#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimRootDomainDevice.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// The automation channel of the real application under load and abuse, driven by tavrin-sim.
struct ChannelProcessTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void startApp(int launches = 1) {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch", launches)) << text(world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    void quitApp() {
        app->signal(SIGTERM);
        ASSERT_EQ(app->wait(15s), (ExitStatus{true, 0, 0}));
    }
    static std::string text(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// While the main thread is held up, fifty callers at once fill the listen backlog; the running application still
// gets every URL once it is free, and none is kept for the next launch.
TEST_F(ChannelProcessTest, AFloodOfUrlsReachesTheBusyApplicationAndNothingIsQueued) {
    startApp();
    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    // The disarm's clear keeps the main thread for two seconds; its own reply waits, so it runs in the background.
    ASSERT_EQ(world.sim({"fail", "clear-block", "2"}).code, 0);
    ChildProcess disarm(tavrinSimExecutable(), {"url", "tavrin://disarm"}, world.environment(),
                        world.root() / "disarm.out");
    // The block has begun once the application's clear has taken it (tavrin-sim show would wait for the app).
    std::string error;
    const auto rootDomain = SimRootDomainDevice::open(SimMachine::open(world.simDirectory(), error), error);
    ASSERT_TRUE(rootDomain) << error;
    ASSERT_TRUE(waitUntil([&] { return rootDomain->clearBlockSeconds() == 0; }, 10s));
    const auto out = world.root() / "flood.out";
    ChildProcess flood("/bin/sh",
                       {"-c", "seq 300 | xargs -P 50 -I{} '" + tavrinSimExecutable() + "' url tavrin://toggle"},
                       world.environment(), out);
    EXPECT_EQ(flood.wait(90s), (ExitStatus{true, 0, 0})) << text(out);
    EXPECT_EQ(disarm.wait(15s), (ExitStatus{true, 0, 0})) << text(world.root() / "disarm.out");
    EXPECT_EQ(text(out).find("queued"), std::string::npos) << text(out);
    EXPECT_NE(world.sim({"show"}).out.find("queued URLs: 0\n"), std::string::npos);
    // One arm, one disarm, then an even number of toggles: disarmed.
    ASSERT_TRUE(world.waitForLog("disarmed", 151));
    EXPECT_EQ(world.count("armed"), 151);
    EXPECT_EQ(world.simValue({"get", "override"}), "0");

    // A quit and a relaunch replay nothing: the machine stays disarmed.
    quitApp();
    startApp(2);
    EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is disarmed.\n");
    EXPECT_EQ(world.count("armed"), 151);
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
}

// Connections that never send a request cannot hold the channel: requests still get through at once, and each idle
// connection is answered and closed.
TEST_F(ChannelProcessTest, IdleConnectionsNeitherBlockRequestsNorStayOpen) {
    startApp();
    std::string error;
    const auto machine = SimMachine::open(world.simDirectory(), error);
    ASSERT_TRUE(machine) << error;
    const std::string path = machine->socketPath("app.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        idle.push_back(fd);
    }

    EXPECT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    const auto status = world.sim({"action", "status"});
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.out, "Tavrin is armed.\n");

    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        const auto reply = SimChannelClient::decode(buffer, static_cast<std::size_t>(n));
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->value("ok").toBool(true));
        EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0); // and closed
        ::close(fd);
    }
}

// One call with 140 URLs of 8,000 bytes while nothing runs used to write a 1.1 MB queue that stopped every later
// launch and even tavrin-sim. Now the call is refused by the queue's bounds, and a bad queue written by anyone else
// is set aside at the next launch, which goes on.
TEST_F(ChannelProcessTest, AnOversizedQueueIsRefusedAndABadOneNeverStopsALaunch) {
    std::vector<std::string> flood{"url"};
    std::string oversized = "{\"urls\": [";
    for (int i = 0; i < 140; ++i) {
        const std::string url = "tavrin://arm?" + std::string(7987, 'x');
        flood.push_back(url);
        oversized += (i ? ",\"" : "\"") + url + "\"";
    }
    oversized += "]}";
    const auto out = world.root() / "url.out";
    ChildProcess call(tavrinSimExecutable(), flood, world.environment(), out);
    EXPECT_EQ(call.wait(15s), (ExitStatus{true, 1, 0}));
    EXPECT_NE(text(out).find("holds at most 64 URLs and 65536 bytes"), std::string::npos) << text(out);
    EXPECT_NE(world.sim({"show"}).out.find("queued URLs: 0\n"), std::string::npos);

    const std::filesystem::path queue = world.simDirectory() / "url-queue.json";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {{"over the read cap", oversized}, {"not JSON", "{\"urls\": [\"tavrin://arm\""}};
    int launches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(queue, std::ios::binary) << c.text;
        const auto get = world.sim({"get", "override"});
        EXPECT_EQ(get.code, 0);
        EXPECT_EQ(get.out, "0\n");
        startApp(++launches);
        int setAside = 0;
        for (const std::string& line : world.logMessages()) {
            setAside += line.rfind("automation: queued URLs unusable (", 0) == 0 &&
                        line.find("; set aside as " + queue.string() + ".bad") != std::string::npos;
        }
        EXPECT_EQ(setAside, launches);
        EXPECT_EQ(text(queue.string() + ".bad"), c.text);
        EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is disarmed.\n");
        EXPECT_EQ(world.simValue({"get", "override"}), "0");
        quitApp();
    }
}

} // namespace
} // namespace tavrin::testing
