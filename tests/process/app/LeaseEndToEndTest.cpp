// Arm leases end to end on the simulated MacBook: tavrin-sim run and lease, timed URLs and menu rows against the
// real application, waiting for its log lines and state, never for a fixed time.

#include "AppProcessHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether a child of parent has become name (a runner holds its command until the lease is granted).
bool runsCommand(pid_t parent, const std::string& name) {
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator("/proc", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string id = entry->path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry->path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        if (stat.substr(open + 1, close - open - 1) == name &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            return true;
        }
    }
    return false;
}

struct LeaseEndToEndTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void SetUp() override {
        world.skipOnboarding();
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    std::string value(const std::vector<std::string>& args) const { return world.simValue(args); }
    // tavrin-sim with the arguments as a process of the test's (its output in a file of the world).
    std::unique_ptr<ChildProcess> startSim(const std::vector<std::string>& args) const {
        return std::make_unique<ChildProcess>(tavrinSimExecutable(), args, world.environment(),
                                              world.root() / "sim.out");
    }
    // The first log line that starts with prefix and ends with suffix, once it is there.
    std::string waitForLine(const std::string& prefix, const std::string& suffix = "",
                            std::chrono::milliseconds timeout = 15s) const {
        std::string found;
        waitUntil(
            [&] {
                for (const std::string& line : world.logMessages()) {
                    if (line.starts_with(prefix) && line.ends_with(suffix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }
    int linesStartingWith(const std::string& prefix) const {
        const auto lines = world.logMessages();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::string notifications() const { return world.sim({"notifications"}).out; }
};

TEST_F(LeaseEndToEndTest, RunArmsForItsCommandAndDisarmsAfterItWithItsNoticeAndStatus) {
    auto run = startSim({"run", "--", "sleep", "2"});
    const std::string armed = waitForLine("lease: armed while sleep (pid ");
    ASSERT_FALSE(armed.empty());
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(value({"get", "assertion"}), "1");
    EXPECT_THAT(world.sim({"action", "status"}).out, HasSubstr("Tavrin is armed.\n  while sleep (pid "));

    const auto exited = run->wait(15s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(*exited, (ExitStatus{true, 0, 0}));
    EXPECT_FALSE(waitForLine("lease: sleep (pid ", ") exited with status 0; disarming").empty());
    EXPECT_TRUE(world.waitForLog("disarmed"));
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(value({"get", "assertion"}), "0");
    EXPECT_THAT(notifications(),
                HasSubstr("com.velmar.tavrin.leaseEnded\tTavrin disarmed: sleep finished\tsleep (pid "));

    // Its status is the command's.
    EXPECT_EQ(world.sim({"run", "--", "sh", "-c", "exit 7"}).code, 7);
    EXPECT_FALSE(waitForLine("lease: sh (pid ", ") exited with status 7; disarming").empty());
    EXPECT_EQ(value({"get", "override"}), "0");
}

TEST_F(LeaseEndToEndTest, ARunnerThatIsKilledEndsItsLease) {
    auto run = startSim({"run", "--", "sleep", "60"});
    ASSERT_FALSE(waitForLine("lease: armed while sleep (pid ").empty());
    run->signal(SIGKILL); // the runner alone; its command lives on until the test ends
    ASSERT_TRUE(run->wait(15s));
    EXPECT_FALSE(waitForLine("lease: sleep (pid ", " went away; disarming").empty());
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_THAT(notifications(), HasSubstr("Tavrin disarmed: sleep is no longer watched"));

    // A runner asked to stop passes it to its command and reports how that ended.
    auto second = startSim({"run", "--", "sleep", "60"});
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith("lease: armed while sleep (pid ") == 2; }, 15s));
    second->signal(SIGTERM);
    const auto stopped = second->wait(15s);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, (ExitStatus{true, 128 + SIGTERM, 0}));
    EXPECT_FALSE(waitForLine("lease: sleep (pid ", ") exited with status 143; disarming").empty());
    EXPECT_EQ(value({"get", "override"}), "0");
}

TEST_F(LeaseEndToEndTest, ALeaseDoesNotOutliveACrashAndItsCallerIsTold) {
    auto run = startSim({"run", "--", "sleep", "3"});
    ASSERT_FALSE(waitForLine("lease: armed while sleep (pid ").empty());
    // The lease is logged before its answer reaches the runner: the crash must come after the command runs.
    ASSERT_TRUE(waitUntil([&] { return runsCommand(run->pid(), "sleep"); }, 15s));
    app->signal(SIGKILL);
    ASSERT_TRUE(app->wait(15s));
    const auto exited = run->wait(30s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(*exited, (ExitStatus{true, 0, 0})); // the command went on to its end
    std::ifstream out(world.root() / "sim.out");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("tavrin-sim: the application went away; sleep goes on without keeping the lid awake"));
    // The override the dead instance left is cleared by the next launch, as after any crash.
    EXPECT_EQ(value({"get", "override"}), "1");
    app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                         world.root() / "tavrin.out");
    EXPECT_TRUE(waitUntil([&] { return value({"get", "override"}) == "0"; }, 15s));
}

TEST_F(LeaseEndToEndTest, ATimedUrlEndsByItselfAndWithTheLidShutFreesTheMachineAtOnce) {
    ASSERT_EQ(world.sim({"url", "tavrin://arm?for=3s"}).code, 0);
    ASSERT_TRUE(world.waitForLog("lease: armed for 0:01 more"));
    EXPECT_EQ(value({"get", "override"}), "1");
    ASSERT_EQ(world.sim({"lid", "close"}).code, 0);
    ASSERT_TRUE(world.waitForLog("lease: the 3 s lease ran out; disarming", 1, 15s));
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(value({"get", "assertion"}), "0");
    // Nobody sees a notice behind a shut lid: it comes when the lid opens.
    EXPECT_THAT(notifications(), Not(HasSubstr("com.velmar.tavrin.leaseEnded")));
    ASSERT_EQ(world.sim({"lid", "open"}).code, 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            return notifications().find("com.velmar.tavrin.leaseEnded\tTavrin disarmed: time is up") !=
                   std::string::npos;
        },
        15s));
}

TEST_F(LeaseEndToEndTest, WhatCannotBeDoneIsRefusedInOneLineAndArmsNothing) {
    const auto zero = world.sim({"lease", "for", "0s"});
    EXPECT_EQ(zero.code, 1);
    EXPECT_TRUE(world.waitForLog("lease REFUSED: a duration must be longer than zero: \"0s\""));
    EXPECT_EQ(world.sim({"lease", "pid", "999999999"}).code, 1);
    EXPECT_TRUE(world.waitForLog("lease REFUSED: no process with pid 999999999 is running"));
    EXPECT_EQ(world.sim({"run", "--", "no-such-command-for-tavrin"}).code, 127);
    ASSERT_EQ(world.sim({"url", "tavrin://arm?for=8d", "tavrin://arm?bogus=1"}).code, 0);
    EXPECT_TRUE(
        world.waitForLog("automation: tavrin://arm?for=8d refused: \"8d\" is longer than the 7 days a lease may last"));
    EXPECT_TRUE(world.waitForLog("automation: tavrin://arm?bogus=1 refused: unknown parameter \"bogus\" (tavrin://arm "
                                 "takes for, until or pid)"));
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is disarmed.\n");
}

TEST_F(LeaseEndToEndTest, TheMenuArmsForAnHourAndSaysSo) {
    ASSERT_EQ(world.sim({"click", "left"}).code, 0);
    ASSERT_EQ(world.sim({"menu", "select", "Arm for 1 Hour"}).code, 0);
    ASSERT_TRUE(world.waitForLog("lease: armed for 1:00 more"));
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_THAT(world.sim({"status"}).out, HasSubstr("tooltip Tavrin armed for 1:00 more\n"));
    ASSERT_EQ(world.sim({"click", "left"}).code, 0);
    EXPECT_THAT(world.sim({"status"}).out,
                HasSubstr("row Armed for Next Close\tenabled 1\nrow Armed for 1:00 more\tenabled 0\n"));
}

} // namespace
} // namespace tavrin::testing
