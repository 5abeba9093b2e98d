#include "AppProcessHarness.h"

#include "core/PidFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecheckLine = "launch (after previous unclean exit; restoration is rechecked below)";

// Faults of the files the recovery relies on: each must still end with the override clear and someone told.
struct RecoveryFaultsTest : ::testing::Test {
    TestWorld world;

    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                              world.root() / "tavrin.out");
    }
    bool launched() const { return world.waitForLog("launch") || world.count(kRecheckLine) > 0; }
    void arm() {
        ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
        ASSERT_EQ(world.simValue({"get", "override"}), "1");
    }
    // An armed instance killed outright: the override stays set and its pid file names a dead process.
    pid_t killedWhileArmed() {
        auto app = start();
        EXPECT_TRUE(launched());
        arm();
        app->signal(SIGKILL);
        EXPECT_TRUE(app->wait(10s).has_value());
        EXPECT_EQ(world.simValue({"get", "override"}), "1");
        return app->pid();
    }
};

TEST_F(RecoveryFaultsTest, OversizedPidFileOfADeadInstanceStillLeadsToRecovery) {
    const pid_t dead = killedWhileArmed();
    std::ofstream(world.pidFile(), std::ios::trunc) << dead << "\n/x/Tavrin" << std::string(70 * 1024, 'x');

    auto app = start();
    ASSERT_TRUE(world.waitForLog(kRecheckLine));
    EXPECT_EQ(world.count("launch: recovering from unclean exit of pid " + std::to_string(dead) +
                          "; clearing tavrin kernel flag"),
              1);
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    EXPECT_EQ(PidFile::readAt(world.pidFile()).value_or(PidFileRecord{}).pid, app->pid());
}

// A pid file that cannot be written leaves nothing for the watchdog or the next launch to act on: the user hears that
// crash recovery is not active, and arming still works.
TEST_F(RecoveryFaultsTest, UnwritablePidFileIsReportedAndArmingStillWorks) {
    std::filesystem::create_directories(world.pidFile()); // a directory in its place
    auto app = start();
    ASSERT_TRUE(launched());
    bool logged = false;
    for (const std::string& line : world.logMessages()) {
        logged |=
            line.starts_with("launch: pid file write FAILED (") && line.ends_with("); crash recovery is not active");
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(waitUntil(
        [&] {
            return world.sim({"notifications"})
                       .out.find(
                           "com.velmar.tavrin.crashRecoveryUnavailable\tCrash recovery is not active\tTavrin could not "
                           "record that it is running, so it cannot be relaunched after a crash. Tavrin still "
                           "restores") != std::string::npos;
        },
        5s))
        << world.sim({"notifications"}).out;
    arm();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(15s), (ExitStatus{true, 0, 0}));
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
}

// A support directory replaced by a symbolic link is refused: its target is neither re-protected nor written to, and
// without a pid file the user hears that crash recovery is not active.
TEST_F(RecoveryFaultsTest, SymlinkedSupportDirectoryIsRefusedAndReported) {
    const std::filesystem::path elsewhere = world.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::permissions(elsewhere, std::filesystem::perms(0755));
    std::filesystem::create_directories(world.supportDirectory().parent_path());
    std::filesystem::create_directory_symlink(elsewhere, world.supportDirectory());

    auto app = start();
    ASSERT_TRUE(waitUntil(
        [&] { return world.sim({"notifications"}).out.find("Crash recovery is not active") != std::string::npos; },
        15s))
        << world.sim({"notifications"}).out;
    arm();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(15s), (ExitStatus{true, 0, 0}));
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    EXPECT_EQ(std::filesystem::status(elsewhere).permissions(), std::filesystem::perms(0755));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

} // namespace
} // namespace tavrin::testing
