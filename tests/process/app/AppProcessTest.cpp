/*
 * Checks the application's process lifecycle from outside: launch, clean quit, kill, crash, hang
 * and duplicate start. Each test starts the real executable in its own TestWorld, drives it with
 * signals or tavrin-sim commands, then compares exit status, log, pid file and the simulated
 * override. The pid file and override are what one launch leaves to the next: a clean exit removes
 * the file and clears the override, while an unclean one leaves the file for recovery. Log and
 * output accumulate within a test, so those that relaunch work with counts taken beforehand.
 */
#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// Logged in place of the plain "launch" line when the previous run ended uncleanly. Since counts
// need whole-message matches, the text must equal the application's exactly.
constexpr const char* kRecheckLine = "launch (after previous unclean exit; restoration is rechecked below)";

struct AppProcessTest : ::testing::Test {
    // Test bodies hold their processes in locals, which are destroyed, and so killed, before this
    // member goes.
    TestWorld world;

    // Returns without waiting, for cases where the launch is expected to fail, quit by itself or
    // log a particular line.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& extraEnv = {}) {
        return std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{},
                                              world.environment(extraEnv), world.root() / "tavrin.out");
    }
    // Starts the application and waits for its launch to complete.
    std::unique_ptr<ChildProcess> launch(int launches = 1) {
        auto app = start();
        // launches is a running total over both forms of the launch line, so a second start in the
        // same world needs 2. EXPECT is used because ASSERT cannot appear in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([&] { return world.count("launch") + world.count(kRecheckLine) >= launches; }, 15s))
            << output();
        return app;
    }
    // A failed ASSERT here returns from arm() only; the calling test carries on with the failure
    // recorded.
    void arm() {
        ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
        ASSERT_TRUE(world.waitForLog("armed"));
        ASSERT_EQ(world.simValue({"get", "override"}), "1");
    }
    std::string override_() const { return world.simValue({"get", "override"}); }
    std::string output() const {
        std::ifstream in(world.root() / "tavrin.out");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Root-domain clears the process made from a signal handler, by the simulator's call log.
    int signalClears(pid_t pid) const {
        // Counts lines that contain " <pid> clear " and end in " signal". The spaces around the
        // pid keep 123 from matching 1234, and the length check guards the subtraction of 7 on
        // short lines.
        std::istringstream calls(world.sim({"calls"}).out);
        int n = 0;
        for (std::string line; std::getline(calls, line);) {
            n += line.find(" " + std::to_string(pid) + " clear ") != std::string::npos && line.size() >= 7 &&
                         line.compare(line.size() - 7, 7, " signal") == 0
                     ? 1
                     : 0;
        }
        return n;
    }
    // Empty when there is no file. The pid is the first line, so callers compare the text up to
    // the first newline.
    std::string pidFileText() const {
        std::ifstream in(world.pidFile());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(AppProcessTest, WatchdogProbeExitsAtOnceWithoutAnyTrace) {
    auto probe = start({"TAVRIN_WATCHDOG=1"});
    EXPECT_EQ(probe->wait(10s), (ExitStatus{true, 0, 0}));
    // TestWorld creates neither directory, so finding one here would mean the probe had made it.
    EXPECT_FALSE(std::filesystem::exists(world.supportDirectory()));
    EXPECT_FALSE(std::filesystem::exists(world.simDirectory()));
    EXPECT_EQ(output(), "");
}

TEST_F(AppProcessTest, AnUnknownPlatformChoiceIsNamedAndExits2) {
    // Each entry overrides the world's TAVRIN_PLATFORM=sim.
    for (const char* env : {"TAVRIN_PLATFORM=macos", "TAVRIN_PLATFORM=windows"}) {
        SCOPED_TRACE(env);
        // Output is appended, so without the removal the second pass would see two lines and fail
        // the one-line check.
        std::filesystem::remove(world.root() / "tavrin.out");
        auto app = start({env, "TAVRIN_WATCHDOG=0"});
        EXPECT_EQ(app->wait(10s), (ExitStatus{true, 2, 0}));
        const std::string text = output();
        EXPECT_NE(text.find("TAVRIN_PLATFORM"), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text; // one line
        EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
    }
}

TEST_F(AppProcessTest, UnusableSimulatorStateIsRefusedWithTheReasonAndNothingTouched) {
    std::filesystem::create_directories(world.simDirectory());
    std::filesystem::permissions(world.simDirectory(), std::filesystem::perms::owner_all);
    // A foreign file makes the directory something the simulator must not take over. The checks
    // below want the refusal to come before any file is written and the note to survive.
    std::ofstream(world.simDirectory() / "notes.txt") << "not a simulator's";
    auto app = start();
    EXPECT_EQ(app->wait(10s), (ExitStatus{true, 1, 0}));
    EXPECT_NE(output().find("Tavrin: cannot use the simulated MacBook at " + world.simDirectory().string()),
              std::string::npos)
        << output();
    EXPECT_FALSE(std::filesystem::exists(world.supportDirectory()));
    EXPECT_FALSE(std::filesystem::exists(world.simDirectory() / "machine"));
    std::ifstream notes(world.simDirectory() / "notes.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>()),
              "not a simulator's");
}

TEST_F(AppProcessTest, CleanLaunchAndTerminationSignalsClearAndExitCleanly) {
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        // The log carries over between passes: the second starts with one launch counted and so
        // waits for two.
        const int launchesBefore = world.count("launch");
        const int exitsBefore = world.count("clean exit");
        auto app = launch(launchesBefore + 1);
        // Still zero in the second pass, which shows that the first exit left nothing to recover
        // from.
        EXPECT_EQ(world.count(kRecheckLine), 0);
        ASSERT_TRUE(std::filesystem::exists(world.pidFile()));
        EXPECT_EQ(pidFileText().substr(0, pidFileText().find('\n')), std::to_string(app->pid()));
        arm();
        app->signal(signo);
        EXPECT_EQ(app->wait(15s), (ExitStatus{true, 0, 0})) << output();
        EXPECT_EQ(signalClears(app->pid()), 1); // cleared at once in the handler, then again on the way out
        EXPECT_EQ(override_(), "0");
        EXPECT_EQ(world.simValue({"get", "assertion"}), "0");
        EXPECT_EQ(world.count("termination signal received; quitting cleanly"), exitsBefore + 1);
        EXPECT_EQ(world.count("clean exit"), exitsBefore + 1);
        EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
    }
}

TEST_F(AppProcessTest, UnparsablePidFileIsDeletedAndTheLaunchIsClean) {
    std::filesystem::create_directories(world.supportDirectory());
    std::ofstream(world.pidFile()) << "garbage\nmore";
    auto app = launch();
    EXPECT_EQ(world.count(kRecheckLine), 0);
    // No recovery may be announced either, since garbage names no earlier process.
    for (const auto& line : world.logMessages()) {
        EXPECT_EQ(line.find("recovering"), std::string::npos) << line;
    }
    EXPECT_EQ(pidFileText().substr(0, pidFileText().find('\n')), std::to_string(app->pid()));
}

TEST_F(AppProcessTest, KillWhileArmedLeavesTheOverrideAndTheNextLaunchRecovers) {
    pid_t first = 0;
    {
        auto app = launch();
        first = app->pid();
        arm();
        // SIGKILL cannot be caught, so no handler gets to clear the override or remove the pid
        // file.
        app->signal(SIGKILL);
        EXPECT_EQ(app->wait(10s), (ExitStatus{false, -1, SIGKILL}));
    }
    EXPECT_EQ(override_(), "1");
    ASSERT_TRUE(std::filesystem::exists(world.pidFile()));

    // launch() would accept either launch line; here only the recheck line will do, so the test
    // waits for it itself.
    auto second = start();
    ASSERT_TRUE(world.waitForLog(kRecheckLine)) << output();
    const auto messages = world.logMessages();
    const std::string recovering =
        "launch: recovering from unclean exit of pid " + std::to_string(first) + "; clearing tavrin kernel flag";
    const auto at = std::find(messages.begin(), messages.end(), recovering);
    ASSERT_NE(at, messages.end());
    // Searching from the recovery message onwards also proves the order: recovery is announced
    // before the launch completes.
    EXPECT_NE(std::find(at, messages.end(), kRecheckLine), messages.end());
    EXPECT_EQ(world.count("launch recovery: one-shot kernel flag clear FAILED"), 0);
    EXPECT_EQ(override_(), "0");
    EXPECT_EQ(pidFileText().substr(0, pidFileText().find('\n')), std::to_string(second->pid()));
}

TEST_F(AppProcessTest, SecondInstanceQuitsWithoutTouchingSharedState) {
    auto first = launch();
    arm();
    // Snapshots of the shared state, taken once the first instance is armed and compared after the
    // second has quit.
    const std::string pidText = pidFileText();
    const auto callsBefore = world.sim({"calls"}).out;

    auto second = start();
    EXPECT_EQ(second->wait(15s), (ExitStatus{true, 0, 0})) << output();
    EXPECT_EQ(
        world.count("launch: pid file present, pid " + std::to_string(first->pid()) + " is a live Tavrin instance"), 1);
    EXPECT_EQ(world.count("launch ABORTED: another live Tavrin instance is running; exiting without touching "
                          "shared state"),
              1);
    EXPECT_EQ(world.count("duplicate-instance exit (shared state untouched)"), 1);
    EXPECT_EQ(override_(), "1");
    EXPECT_EQ(pidFileText(), pidText);
    // An unchanged call log shows that the second instance made no simulator call, not even one
    // that left the override as it was.
    EXPECT_EQ(world.sim({"calls"}).out, callsBefore);
    EXPECT_TRUE(first->running());
}

TEST_F(AppProcessTest, CrashSignalsClearTheOverrideAndStillKillTheProcess) {
    for (int signo : {SIGSEGV, SIGABRT, SIGBUS}) {
        SCOPED_TRACE(signo);
        // After a crash the next launch logs the recheck line instead of "launch", so only the sum
        // of both grows by one per pass.
        const int launches = world.count("launch") + world.count(kRecheckLine);
        auto app = launch(launches + 1);
        arm();
        app->signal(signo);
        const auto status = app->wait(15s);
        ASSERT_TRUE(status.has_value());
        // The handler must clear the override and still let the signal end the process, so a
        // normal exit would be wrong here.
        EXPECT_FALSE(status->exited);
        EXPECT_EQ(status->signal, signo);
        EXPECT_EQ(signalClears(app->pid()), 1);
        EXPECT_EQ(override_(), "0");
        EXPECT_TRUE(std::filesystem::exists(world.pidFile())); // the next launch treats it as unclean
    }
}

TEST_F(AppProcessTest, QuitThatHangsEndsWithStatus1AndKeepsThePidFile) {
    auto app = launch();
    arm();
    // Keep the main thread inside a blocking clear, then ask it to quit.
    ASSERT_EQ(world.sim({"fail", "clear-block", "20"}).code, 0);
    // The URL's reply waits for the blocked main thread, so it is sent from a process of its own.
    ChildProcess disarm(tavrinSimExecutable(), {"url", "tavrin://disarm"}, world.environment(),
                        world.root() / "sim.out");
    // Give the disarm time to reach the blocking clear; should the signal come first, its own handler's clear
    // blocks instead, which hangs the quit all the same.
    std::this_thread::sleep_for(1s);
    app->signal(SIGTERM);
    // The block lasts 20 seconds and began about one second before the signal, so an exit within
    // 15 seconds cannot come from the block simply running out.
    const auto status = app->wait(15s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, (ExitStatus{true, 1, 0}));
    // The file stays because the quit did not finish; the next launch then treats it as unclean.
    EXPECT_TRUE(std::filesystem::exists(world.pidFile()));
    EXPECT_EQ(world.count("clean exit"), 0);
}

TEST_F(AppProcessTest, RootDomainNotOpenableAbortsTheLaunch) {
    ASSERT_EQ(world.sim({"fail", "open", "1"}).code, 0);
    auto app = start();
    const auto status = app->wait(15s);
    ASSERT_TRUE(status.has_value()) << output();
    // Only a normal exit is required, with no particular code.
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(world.count("launch ABORTED: could not open IOPMrootDomain connection"), 1);
    // The ABORTED line is a different message and does not count as a launch.
    EXPECT_EQ(world.count("launch"), 0);
    EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
    // Its termination still tries a fresh-connection clear, which cannot open either: the user is told.
    EXPECT_EQ(world.count("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"), 1);
    EXPECT_NE(world.sim({"notifications"}).out.find("com.velmar.tavrin.kernelRestoreFailed"), std::string::npos);
}

} // namespace
} // namespace tavrin::testing
