#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDuplicateExit = "duplicate-instance exit (shared state untouched)";

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Two launches at the same instant used to both pass the pid-file check about four times in ten. Exactly one may
// keep running, and it is the one that owns the pid file and the channel.
TEST(SingleInstanceTest, TwoLaunchesAtTheSameInstantLeaveExactlyOne) {
    TestWorld world;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto a = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                                world.root() / "a.out");
        auto b = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                                world.root() / "b.out");
        ASSERT_TRUE(world.waitForLog(kDuplicateExit, round)) << "both instances stayed up";
        ASSERT_TRUE(waitUntil([&] { return !a->running() || !b->running(); }, 15s));
        ChildProcess& loser = a->running() ? *b : *a;
        ChildProcess& survivor = a->running() ? *a : *b;
        EXPECT_EQ(loser.wait(0ms), (ExitStatus{true, 0, 0}));
        ASSERT_TRUE(world.waitForLog("launch", round));
        EXPECT_TRUE(survivor.running());
        EXPECT_EQ(world.count("launch"), round);
        EXPECT_EQ(world.count("launch ABORTED: another live Tavrin instance is running; exiting without touching "
                              "shared state"),
                  round);
        EXPECT_EQ(firstLine(world.pidFile()), std::to_string(survivor.pid()));
        EXPECT_EQ(world.simValue({"wait-app"}), std::to_string(survivor.pid()));
        EXPECT_EQ(world.sim({"action", "status"}).out, "Tavrin is disarmed.\n");

        survivor.signal(SIGTERM);
        ASSERT_EQ(survivor.wait(15s), (ExitStatus{true, 0, 0}));
        EXPECT_EQ(world.count("clean exit"), round);
    }
}

} // namespace
} // namespace tavrin::testing
