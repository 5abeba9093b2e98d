/*
 * Drives the application through simulated lid closes and checks three views of the result: the
 * override, the log and the overlay. A test first sets displays, defaults or sensor, then calls
 * startApp(), then plays the gesture. Run through sim(), a gesture blocks until it has finished;
 * tests that must act in the middle of a close run it as a background ChildProcess instead. Log
 * waits order the steps, and fixed sleeps stand where the point is that nothing happens.
 */
#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// Both texts must match what the application logs. If one changed there, the waits would time out,
// but the checks for a count of 0 would pass without proving anything.
constexpr const char* kStalled = "gesture: lid stream stalled mid-close; holding arm 5s for a confirmed close";
constexpr const char* kGraceExpired = "gesture: stall grace expired with no full close; disarming";

// The application on the simulated MacBook, closed by tavrin-sim close-gesture as a person would.
struct GestureEndToEndTest : ::testing::Test {
    TestWorld world;
    // Declared after world, so it is destroyed first, while the world it runs in still exists.
    std::unique_ptr<ChildProcess> app;

    // A failed ASSERT in here or in sim() leaves the helper, not the calling test, which goes on
    // with its next line.
    void startApp() {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    void sim(const std::vector<std::string>& args) { ASSERT_EQ(world.sim(args).code, 0) << args.front(); }
    std::string value(const std::vector<std::string>& args) const { return world.simValue(args); }
    bool overrideSet() const { return value({"get", "override"}) == "1"; }

    // The overlay's lines as "key" -> "value".
    std::map<std::string, std::string> overlay() const {
        std::map<std::string, std::string> fields;
        std::istringstream in(world.sim({"overlay"}).out);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            // Splits at the first space, so "frame 1920 0 1512 982" keeps all four numbers as its
            // value. A line without a space becomes a key with an empty value.
            fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return fields;
    }
    // Looks once, without waiting, so the line must already be logged. Prefix and suffix must sit
    // on the same line, which lets the part between them vary; the size check keeps the
    // subtraction from wrapping on a short line.
    bool logged(const std::string& prefix, const std::string& suffix) const {
        for (const std::string& m : world.logMessages()) {
            if (m.rfind(prefix, 0) == 0 && m.size() >= suffix.size() &&
                m.compare(m.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    }
};

// The frame is the one the sheet must cover. In the second case the built-in screen starts at x
// 1920, so a sheet put on the first listed display would fail.
struct LayoutCase {
    const char* layout;
    const char* frame;
};

struct GestureOnLayout : GestureEndToEndTest, ::testing::WithParamInterface<LayoutCase> {};

TEST_P(GestureOnLayout, OptionAndCloseArmsShowsTheSheetOnTheBuiltInScreenAndTheArmStandsAfterTheShut) {
    sim({"displays", GetParam().layout});
    startApp();
    sim({"close-gesture", "--option", "hid", "--shut"});
    EXPECT_TRUE(overrideSet());
    EXPECT_TRUE(world.waitForLog("armed"));
    EXPECT_TRUE(logged("gesture: armed via tilt @", "[hid=1 ses=0]")); // Option held in the hardware state only
    // The shut: the panel is turned off and the sheet stops rendering where it stands, covering the screen.
    EXPECT_NE(world.sim({"tool-runs"}).out.find("/usr/bin/pmset displaysleepnow"), std::string::npos);
    // One snapshot, so that all the fields checked below belong to the same moment.
    auto shown = overlay();
    EXPECT_EQ(shown["visible"], "1");
    EXPECT_EQ(shown["screen"], "builtin");
    EXPECT_EQ(shown["frame"], GetParam().frame);
    EXPECT_EQ(shown["target"], "1.000");
    // Rendering stops at the shut, so progress may freeze short of its target; past half is
    // enough.
    EXPECT_GT(std::stod(shown["progress"]), 0.5);
    EXPECT_EQ(shown["alpha"], "1.000");
    EXPECT_EQ(shown["rendering"], "0");

    std::this_thread::sleep_for(3s); // no stall report, no grace, nothing disarms a shut lid
    EXPECT_TRUE(overrideSet());
    EXPECT_EQ(world.count(kStalled), 0);
    EXPECT_EQ(world.count("disarmed"), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GestureOnLayout,
                         ::testing::Values(LayoutCase{"builtin", "0 0 1512 982"},
                                           LayoutCase{"external+builtin", "1920 0 1512 982"}),
                         [](const auto& info) { return info.index == 0 ? "BuiltinOnly" : "ExternalListedFirst"; });

TEST_F(GestureEndToEndTest, AWithdrawnCloseFadesTheSheetAndDisarms) {
    startApp();
    sim({"close-gesture", "--option", "hid", "--reopen-at", "60"});
    ASSERT_TRUE(world.waitForLog("disarmed", 1, 5s));
    EXPECT_FALSE(overrideSet());
    // Faded out, then handed back: the window goes once the sheet has retracted.
    ASSERT_TRUE(waitUntil([&] { return overlay()["visible"] == "0"; }, 5s));
    // Taken after the window is gone; a snapshot during the fade could still show an alpha above
    // 0.
    auto shown = overlay();
    EXPECT_EQ(shown["alpha"], "0.000");
    EXPECT_EQ(shown["rendering"], "0");
}

TEST_F(GestureEndToEndTest, ADisarmByUrlMidCloseFadesTheSheetAwayAndTheRestOfTheCloseDoesNotArmAgain) {
    startApp();
    // A slow close in the background, Option held throughout.
    ChildProcess close(tavrinSimExecutable(), {"close-gesture", "--option", "hid", "--seconds", "6", "--no-shut"},
                       world.environment(), world.root() / "close-gesture.out");
    ASSERT_TRUE(world.waitForLog("armed", 1, 5s));
    // The sheet must be partly out before the disarm, or there would be nothing to fade. A missing
    // progress field makes std::stod throw.
    ASSERT_TRUE(waitUntil([&] { return std::stod(overlay()["progress"]) > 0.1; }, 5s));
    EXPECT_EQ(overlay()["visible"], "1");

    sim({"url", "tavrin://disarm"});
    ASSERT_TRUE(world.waitForLog("disarmed", 1, 5s));
    EXPECT_FALSE(overrideSet());
    // Faded out and handed back while the lid is still closing.
    ASSERT_TRUE(waitUntil([&] { return overlay()["visible"] == "0"; }, 3s));
    // Proves the disarm came in the middle of the close; with the gesture already over, the checks
    // below would say nothing about arming again.
    EXPECT_TRUE(close.running());
    auto shown = overlay();
    EXPECT_EQ(shown["alpha"], "0.000");
    EXPECT_EQ(shown["rendering"], "0");

    ASSERT_TRUE(close.wait(15s).has_value());
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(overrideSet());
    // The count also catches a brief second arm that was undone before the override was read.
    EXPECT_EQ(world.count("armed"), 1);
    EXPECT_EQ(overlay()["visible"], "0");
}

TEST_F(GestureEndToEndTest, ACloseThatStallsDisarmsAfterTheGrace) {
    startApp();
    sim({"close-gesture", "--option", "hid", "--stall-at", "80", "--no-shut"});
    ASSERT_TRUE(world.waitForLog(kStalled, 1, 5s));
    EXPECT_TRUE(overrideSet()); // held for the grace
    // The grace lasts 5 s, so 8 s leaves room for a slow machine.
    ASSERT_TRUE(world.waitForLog(kGraceExpired, 1, 8s));
    EXPECT_TRUE(world.waitForLog("disarmed", 1, 2s));
    EXPECT_FALSE(overrideSet());
}

TEST_F(GestureEndToEndTest, ASensorThatVanishesMidCloseNeverLeavesTheGesturesArmStanding) {
    startApp();
    ChildProcess close(tavrinSimExecutable(), {"close-gesture", "--option", "hid", "--seconds", "4", "--no-shut"},
                       world.environment(), world.root() / "close-gesture.out");
    ASSERT_TRUE(world.waitForLog("armed", 1, 5s));
    // The background gesture is still playing, so the application loses its readings while armed.
    sim({"lid-angle", "vanish"});
    ASSERT_TRUE(world.waitForLog(kStalled, 1, 5s));
    EXPECT_TRUE(overrideSet()); // held for the grace
    ASSERT_TRUE(world.waitForLog(kGraceExpired, 1, 8s));
    EXPECT_TRUE(world.waitForLog("disarmed", 1, 2s));
    EXPECT_FALSE(overrideSet());
    EXPECT_TRUE(waitUntil([&] { return overlay()["visible"] == "0"; }, 3s)) << world.sim({"overlay"}).out;
    ASSERT_TRUE(close.wait(10s).has_value());
    // Read again once the gesture has run out, in case its remainder armed anew.
    EXPECT_FALSE(overrideSet());
}

TEST_F(GestureEndToEndTest, AShutWithinTheGraceKeepsTheArm) {
    startApp();
    // The sensor falls silent at 90 degrees; the lid reports shut some 3.5 s later, inside the 5 s grace.
    sim({"close-gesture", "--option", "hid", "--seconds", "4", "--stall-at", "90", "--shut"});
    // The gesture has already returned, so this line should be there and a short timeout is
    // enough.
    ASSERT_TRUE(world.waitForLog(kStalled, 1, 1s));
    EXPECT_TRUE(world.waitForLog("gesture: stall grace ended (lid shut; arm stands)", 1, 2s));
    // Together with the 3.5 s before the shut this makes about 9.5 s since the stall, well past
    // the 5 s at which an uncancelled grace would have expired.
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(overrideSet());
    EXPECT_EQ(world.count(kGraceExpired), 0);
}

TEST_F(GestureEndToEndTest, WithoutTheAnimationTheGestureArmsAndShowsNothing) {
    // Written before the launch, so the application starts with the animation already off.
    sim({"defaults", "write", "playCloseAnimation", "-bool", "false"});
    startApp();
    sim({"close-gesture", "--option", "both", "--shut"});
    EXPECT_TRUE(overrideSet());
    auto shown = overlay();
    EXPECT_EQ(shown["visible"], "0");
    EXPECT_EQ(shown["screen"], "none");
}

TEST_F(GestureEndToEndTest, WithoutABuiltInDisplayTheGestureArmsAndShowsNothing) {
    sim({"displays", "external"});
    startApp();
    // No --option is given; the arm expected below shows that the default counts as Option held.
    sim({"close-gesture", "--shut"});
    EXPECT_TRUE(overrideSet());
    EXPECT_EQ(overlay()["visible"], "0");
}

TEST_F(GestureEndToEndTest, GestureSwitchedOffNeverArmsUntilSwitchedBackOn) {
    sim({"defaults", "write", "gestureEnabled", "-bool", "false"});
    startApp();
    sim({"close-gesture", "--no-shut"});
    // Gives a late arm time to show before the override is read.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(overrideSet());
    EXPECT_EQ(overlay()["visible"], "0");

    sim({"defaults", "write", "gestureEnabled", "-bool", "true"});
    // The setting changes while the application runs, so the next close must wait until the change
    // has been taken up.
    ASSERT_TRUE(world.waitForLog("gesture: switched on"));
    sim({"close-gesture", "--shut"});
    EXPECT_TRUE(overrideSet());
}

TEST_F(GestureEndToEndTest, OptionOnlyInTheSessionStateOrNotAtAllNeverArms) {
    startApp();
    // Neither case holds Option in the hardware state, the one that arms in the tests above with
    // "hid".
    for (const char* option : {"session", "none"}) {
        sim({"close-gesture", "--option", option, "--no-shut"});
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(overrideSet()) << option;
    }
}

TEST_F(GestureEndToEndTest, AMacWithoutTheSensorStartsWithoutTheGestureAndSaysWhy) {
    // The sensor is gone before the launch, so this covers the start without one, not a loss in
    // the middle of a close.
    sim({"lid-angle", "vanish"});
    startApp();
    EXPECT_TRUE(world.waitForLog("gesture: no lid-angle sensor; Option-and-close arming is unavailable on this Mac"));
    sim({"close-gesture", "--shut"});
    EXPECT_FALSE(overrideSet());
    EXPECT_EQ(world.count("armed"), 0);
}

} // namespace
} // namespace tavrin::testing
