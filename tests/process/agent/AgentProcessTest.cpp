#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

const std::string kLabel = "com.velmar.tavrin.agent";
const std::string kRegistered = "relaunch agent: registered, watchdog running (" + kLabel + ")";
const std::string kStoodDown = "watchdog: app exited cleanly; standing down";

// A process that is not our child: alive while /proc shows it and it is not a zombie.
bool alive(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

struct AgentProcessTest : ::testing::Test {
    TestWorld world;

    void SetUp() override {
        // A Developer ID build, so that the agent is registered (a fresh machine's build is ad-hoc signed).
        ASSERT_EQ(world.sim({"agent", "signature", "developer"}).code, 0);
    }
    // Before the world goes: nothing the launcher or the watchdog started may outlive the test.
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& m : world.logMessages()) {
                std::fprintf(stderr, "log: %s\n", m.c_str());
            }
        }
        world.sim({"agent", "teardown"});
    }

    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                              world.root() / "tavrin.out");
    }
    int watchdogPid() const { return std::atoi(world.simValue({"get", "watchdog-pid"}).c_str()); }
    int pidInPidFile() const {
        std::ifstream in(world.pidFile());
        int pid = 0;
        in >> pid;
        return pid;
    }
    std::string output() const {
        std::ifstream in(world.root() / "tavrin.out");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool logged(const std::string& message) const { return world.count(message) > 0; }
};

TEST_F(AgentProcessTest, LaunchRegistersAndKickstartsTheWatchdogAndACleanQuitStandsItDown) {
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered)) << output();
    EXPECT_EQ(world.simValue({"get", "agent-status"}), "1");
    const int watchdog = watchdogPid();
    ASSERT_GT(watchdog, 0);
    // The launcher started the bundle's own watchdog, which found the application's pid file.
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(watchdog) + "/exe");
    EXPECT_EQ(exe.parent_path().parent_path().parent_path().filename(), "Tavrin.app");
    EXPECT_EQ(exe.filename(), "TavrinWatchdog");
    ASSERT_TRUE(world.waitForLog("watchdog: started (pid " + std::to_string(watchdog) + ")"));

    app->signal(SIGTERM);
    ASSERT_EQ(app->wait(10s), (ExitStatus{true, 0, 0}));
    EXPECT_TRUE(logged("clean exit"));
    ASSERT_TRUE(world.waitForLog(kStoodDown));
    EXPECT_TRUE(waitUntil([&] { return watchdogPid() == 0 && !alive(watchdog); }, 5s));

    // The next launch finds the registration enabled and kickstarts a new watchdog.
    auto second = start();
    ASSERT_TRUE(world.waitForLog("relaunch agent: watchdog running")) << output();
    EXPECT_EQ(world.count(kRegistered), 1);
    EXPECT_GT(watchdogPid(), 0);
    EXPECT_NE(watchdogPid(), watchdog);
    second->signal(SIGTERM);
    ASSERT_EQ(second->wait(10s), (ExitStatus{true, 0, 0}));
    ASSERT_TRUE(world.waitForLog(kStoodDown, 2));
}

TEST_F(AgentProcessTest, KillOfTheArmedApplicationIsRelaunchedAndTheOverrideCleared) {
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered)) << output();
    ASSERT_TRUE(world.waitForLog("watchdog: started (pid " + std::to_string(watchdogPid()) + ")"));
    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    ASSERT_TRUE(world.waitForLog("armed"));
    ASSERT_EQ(world.simValue({"get", "override"}), "1");

    const int killed = app->pid();
    app->signal(SIGKILL);
    ASSERT_EQ(app->wait(10s), (ExitStatus{false, -1, SIGKILL}));
    const auto killedAt = std::chrono::steady_clock::now();
    const std::string pid = std::to_string(killed);
    ASSERT_TRUE(
        world.waitForLog("watchdog: app pid " + pid + " died with pid file present (unclean); relaunching", 1, 5s));
    // The relaunched instance writes its own pid file, recovers from the dead one and clears the override.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int now = pidInPidFile();
            return now > 0 && now != killed && alive(now) && world.simValue({"get", "override"}) == "0";
        },
        10s))
        << output();
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 10s);
    EXPECT_TRUE(logged("launch: recovering from unclean exit of pid " + pid + "; clearing tavrin kernel flag"));
    EXPECT_TRUE(world.waitForLog("launch (after previous unclean exit; restoration is rechecked below)"));
    EXPECT_EQ(world.simValue({"get", "assertion"}), "0");

    // The relaunched application quits cleanly and the same watchdog, which followed it, stands down. The watchdog
    // looks for the new pid file every 0.5 s and logs nothing when it finds it, so give it that long first.
    const int relaunched = pidInPidFile();
    const int watchdog = watchdogPid();
    ASSERT_GT(watchdog, 0);
    std::this_thread::sleep_for(1500ms);
    ::kill(relaunched, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return !alive(relaunched); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
    ASSERT_TRUE(world.waitForLog(kStoodDown));
    EXPECT_TRUE(waitUntil([&] { return !alive(watchdog); }, 5s));
}

// What other tests rely on for their clean-up: nothing the launcher started, nor what it relaunched, survives.
TEST_F(AgentProcessTest, TeardownEndsTheWatchdogAndTheApplicationItRelaunched) {
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered)) << output();
    const int watchdog = watchdogPid();
    ASSERT_TRUE(world.waitForLog("watchdog: started (pid " + std::to_string(watchdog) + ")"));
    const int killed = app->pid();
    app->signal(SIGKILL);
    ASSERT_TRUE(app->wait(10s).has_value());
    ASSERT_TRUE(waitUntil([&] { return pidInPidFile() != killed && alive(pidInPidFile()); }, 10s));
    const int relaunched = pidInPidFile();

    EXPECT_EQ(world.simValue({"agent", "teardown"}), "2");
    EXPECT_FALSE(alive(watchdog));
    EXPECT_FALSE(alive(relaunched));
    EXPECT_EQ(watchdogPid(), 0);
    // Spawning stays off, so nothing comes back.
    EXPECT_EQ(world.sim({"agent", "launchctl-output", "kickstart"}).code, 0);
    EXPECT_EQ(watchdogPid(), 0);
}

TEST_F(AgentProcessTest, ApprovalRequiredIsReportedAsTheCrashRecoveryNotification) {
    ASSERT_EQ(world.sim({"set", "agent-status", "2"}).code, 0);
    auto app = start();
    ASSERT_TRUE(world.waitForLog("relaunch agent: awaiting approval in System Settings > Login Items; running "
                                 "without relaunch protection"))
        << output();
    const std::string expected = "com.velmar.tavrin.crashRecoveryUnavailable\tCrash recovery is not active\t"
                                 "Allow Tavrin in System Settings > General > Login Items to enable forced-crash "
                                 "recovery. Tavrin still restores lid sleep on normal disarm and quit; restart the "
                                 "Mac after a forced kill if lid behavior looks wrong.";
    EXPECT_TRUE(waitUntil([&] { return world.sim({"notifications"}).out.find(expected) != std::string::npos; }, 5s))
        << world.sim({"notifications"}).out;
    EXPECT_EQ(watchdogPid(), 0);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(10s), (ExitStatus{true, 0, 0}));
}

TEST_F(AgentProcessTest, RegistrationOfAGoneBundleIsRepairedByReRegistering) {
    // The registration was made by a copy of the application that has since been deleted.
    ASSERT_EQ(world.sim({"agent", "bundle", (world.root() / "Old" / "Tavrin.app").string()}).code, 0);
    ASSERT_EQ(world.simValue({"get", "agent-status"}), "1");
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered, 1, 15s)) << output();
    EXPECT_TRUE(logged("relaunch agent: watchdog did not spawn after kickstart; re-registering against the current "
                       "bundle"));
    EXPECT_EQ(world.count("relaunch agent: registered (" + kLabel + ") but watchdog did not spawn"), 0);
    EXPECT_NE(world.sim({"show"}).out.find(
                  "registration: " + kLabel + " from " +
                  std::filesystem::path(tavrinExecutable()).parent_path().parent_path().parent_path().string()),
              std::string::npos);
    EXPECT_GT(watchdogPid(), 0);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(10s), (ExitStatus{true, 0, 0}));
    EXPECT_TRUE(world.waitForLog(kStoodDown));
}

// Bad answers from the agent-control tool: a description that is not UTF-8, and a tool that cannot be started.
struct AgentToolFaultTest : AgentProcessTest, ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(AgentToolFaultTest, NeverBlocksTheApplicationAndEndsInAReport) {
    ASSERT_EQ(world.sim(GetParam()).code, 0);
    auto app = start();
    ASSERT_TRUE(world.waitForLog("launch")) << output();
    // The check waits 3 s for a pid it cannot read; meanwhile the application answers at once.
    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    EXPECT_EQ(world.simValue({"get", "override"}), "1");
    EXPECT_EQ(world.count("relaunch agent: running without relaunch protection"), 0);
    ASSERT_TRUE(world.waitForLog("relaunch agent: running without relaunch protection", 1, 10s));
    EXPECT_TRUE(logged("relaunch agent: registered (" + kLabel + ") but watchdog did not spawn"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return world.sim({"notifications"}).out.find("The background relaunch agent could not be registered.") !=
                   std::string::npos;
        },
        5s));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(10s), (ExitStatus{true, 0, 0}));
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
}

INSTANTIATE_TEST_SUITE_P(Faults, AgentToolFaultTest,
                         ::testing::Values(std::vector<std::string>{"agent", "print", "garbled"},
                                           std::vector<std::string>{"agent", "launchctl", "missing"}));

// The watchdog killed first, then a kill of the armed application: the watchdog must be back in time to relaunch it.
TEST_F(AgentProcessTest, KilledWatchdogIsKickstartedAgainAndStillRecoversAKilledApplication) {
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered)) << output();
    const int first = watchdogPid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(world.waitForLog("watchdog: started (pid " + std::to_string(first) + ")"));
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    ASSERT_TRUE(
        world.waitForLog("relaunch agent: watchdog (pid " + std::to_string(first) + ") exited without standing down"));
    ASSERT_TRUE(waitUntil([&] { return watchdogPid() > 0 && watchdogPid() != first; }, 10s));
    const int second = watchdogPid();
    ASSERT_TRUE(world.waitForLog("relaunch agent: watchdog running again (pid " + std::to_string(second) + ")"));
    ASSERT_TRUE(world.waitForLog("watchdog: started (pid " + std::to_string(second) + ")"));

    ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
    ASSERT_EQ(world.simValue({"get", "override"}), "1");
    app->signal(SIGKILL);
    ASSERT_TRUE(app->wait(10s).has_value());
    EXPECT_TRUE(world.waitForLog("launch (after previous unclean exit; restoration is rechecked below)", 1, 20s));
    EXPECT_TRUE(waitUntil([&] { return world.simValue({"get", "override"}) == "0"; }, 10s));
}

// A watchdog that stands down on its own (here: the pid file was removed under it) is left alone.
TEST_F(AgentProcessTest, WatchdogThatStandsDownIsNotRestarted) {
    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRegistered)) << output();
    const int watchdog = watchdogPid();
    ASSERT_GT(watchdog, 0);
    std::filesystem::remove(world.pidFile());
    ::kill(watchdog, SIGKILL); // as if it had exited after finding no pid file
    ASSERT_TRUE(world.waitForLog("relaunch agent: watchdog (pid " + std::to_string(watchdog) +
                                 ") stood down; not restarting it"));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(watchdogPid(), 0);
    EXPECT_EQ(world.count("relaunch agent: kickstarting the watchdog again in 1s (restart 1 of 3)"), 0);
}

} // namespace
} // namespace tavrin::testing
