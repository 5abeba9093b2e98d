#include "AppProcessHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// The real application on the simulated MacBook, armed by URL, driven through tavrin-sim.
struct PowerEndToEndTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void startArmed() {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
        ASSERT_EQ(world.sim({"url", "tavrin://arm"}).code, 0);
        ASSERT_EQ(value({"get", "override"}), "1");
    }
    void sim(const std::vector<std::string>& args) { ASSERT_EQ(world.sim(args).code, 0) << args.front(); }
    std::string value(const std::vector<std::string>& args) const { return world.simValue(args); }
    std::string out(const std::vector<std::string>& args) const { return world.sim(args).out; }
    // What the application does after a line it logs (the disarm, the notification) may still be under way when the
    // line is read, so checks of it wait for it.
    bool eventually(const std::vector<std::string>& args, const std::string& expected) const {
        return waitUntil([&] { return value(args) == expected; }, 15s);
    }
    bool eventuallyShows(const std::vector<std::string>& args, const std::string& text) const {
        return waitUntil([&] { return out(args).find(text) != std::string::npos; }, 15s);
    }
};

TEST_F(PowerEndToEndTest, LidCloseTurnsTheDisplayOffAndLidOpenDisarms) {
    startArmed();
    sim({"lid", "close"});
    ASSERT_TRUE(world.waitForLog("pmset displaysleepnow completed"));
    EXPECT_EQ(out({"tool-runs"}), "/usr/bin/pmset displaysleepnow\n");
    EXPECT_EQ(value({"get", "override"}), "1") << "closing the lid never disarms";

    sim({"lid", "open"});
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(world.count("disarmed"), 1);
    EXPECT_EQ(out({"tool-runs"}), "/usr/bin/pmset displaysleepnow\n");
}

TEST_F(PowerEndToEndTest, StaysArmedKeepsTheArmWhenTheLidOpens) {
    sim({"defaults", "write", "staysArmed", "true"});
    startArmed();
    sim({"lid", "close"});
    sim({"lid", "open"});
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(out({"action", "status"}), "Tavrin is armed.\n");
}

TEST_F(PowerEndToEndTest, UnreadableLidStateAndOtherMessagesChangeNothing) {
    startArmed();
    sim({"lid", "message", "0xE0000280"});
    sim({"lid", "unreadable"});
    ASSERT_TRUE(
        world.waitForLog("lid state-change notification: AppleClamshellState unavailable; preserving current state"));
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(out({"tool-runs"}), "");
    EXPECT_EQ(world.count("lid state-change notification: AppleClamshellState unavailable; preserving current state"),
              1);
}

TEST_F(PowerEndToEndTest, WakeWithTheSetFailingTwiceDisarms) {
    startArmed();
    sim({"wake"});
    ASSERT_TRUE(world.waitForLog("re-applied tavrin flag after system wake"));
    sim({"fail", "set", "2"});
    sim({"wake"});
    ASSERT_TRUE(world.waitForLog("power re-apply FAILED while armed; disarming to avoid false-armed"));
    EXPECT_TRUE(eventually({"get", "override"}, "0"));
    EXPECT_EQ(out({"action", "status"}), "Tavrin is disarmed.\n");
}

TEST_F(PowerEndToEndTest, LowBatteryOnBatteryDisarmsWithTheCharge) {
    sim({"defaults", "write", "lowBatteryDisarm", "true"});
    sim({"battery", "35", "--on-battery"});
    app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                         world.root() / "tavrin.out");
    ASSERT_TRUE(world.waitForLog("launch"));
    ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    // Disarmed: power events are not looked at.
    sim({"battery", "10", "--on-battery"});
    sim({"wake"});
    sim({"battery", "35", "--on-battery"});
    sim({"url", "tavrin://arm"});
    sim({"battery", "21", "--on-battery"});
    ASSERT_TRUE(world.waitForLog("re-applied tavrin flag after power-source change"));
    EXPECT_EQ(value({"get", "override"}), "1");
    sim({"battery", "20", "--on-battery"});
    ASSERT_TRUE(world.waitForLog("low battery (20% <= 20%); disarming"));
    EXPECT_EQ(world.count("re-applied tavrin flag after power-source change"), 1);
    EXPECT_EQ(world.count("re-applied tavrin flag after system wake"), 0);
    EXPECT_TRUE(eventually({"get", "override"}, "0"));
    EXPECT_TRUE(eventuallyShows({"notifications"},
                                "com.velmar.tavrin.lowBatteryDisarm\tTavrin disarmed\tBattery dropped to 20%."))
        << out({"notifications"});
}

TEST_F(PowerEndToEndTest, ChargeUnreadableTwiceOnBatteryDisarmsAsPrecaution) {
    sim({"defaults", "write", "lowBatteryDisarm", "true"});
    sim({"battery", "raw", "50", "0", "--on-battery"});
    startArmed();
    sim({"battery", "raw", "40", "0", "--on-battery"});
    ASSERT_TRUE(world.waitForLog("battery percentage unavailable twice while safety enabled; disarming"));
    EXPECT_TRUE(eventually({"get", "override"}, "0"));
    EXPECT_TRUE(eventuallyShows({"notifications"},
                                "com.velmar.tavrin.batteryTelemetryUnavailable\tTavrin disarmed as a precaution"));
}

TEST_F(PowerEndToEndTest, CriticalThermalStateWithTheLidClosedDisarms) {
    startArmed();
    sim({"thermal", "critical"}); // the lid is open: the user is at the machine
    EXPECT_EQ(value({"get", "override"}), "1");
    sim({"thermal", "nominal"});
    sim({"lid", "close"});
    sim({"thermal", "fair"});
    EXPECT_EQ(value({"get", "override"}), "1");
    sim({"thermal", "critical"});
    ASSERT_TRUE(world.waitForLog("thermal: critical with the lid closed; disarming"));
    EXPECT_TRUE(eventually({"get", "override"}, "0"));
    EXPECT_EQ(world.count("thermal: critical with the lid closed; disarming"), 1);
    EXPECT_TRUE(eventuallyShows({"notifications"},
                                "com.velmar.tavrin.thermalDisarm\tTavrin disarmed to cool "
                                "down\tYour Mac reached a critical thermal state with its lid closed."))
        << out({"notifications"});
    EXPECT_NE(out({"show"}).find("thermal: critical\n"), std::string::npos);
}

TEST_F(PowerEndToEndTest, ThermalSafetySwitchedOffKeepsTheArm) {
    sim({"defaults", "write", "thermalDisarm", "false"});
    startArmed();
    sim({"lid", "close"});
    sim({"thermal", "critical"});
    EXPECT_EQ(value({"get", "override"}), "1");
    EXPECT_EQ(world.count("thermal: critical with the lid closed; disarming"), 0);
}

TEST_F(PowerEndToEndTest, OutsideSoftwareSleepIsExplainedOnceAtScreensWake) {
    startArmed();
    sim({"app", "4321", "org.example.Scheduler"});
    sim({"sleep", "--reason", "Software Sleep", "--pid", "4321", "--uuid", "6B1E-UUID"});
    ASSERT_TRUE(world.waitForLog("armed session interrupted by external software sleep (requester pid 4321)"));
    // A system component's sleep while one is pending changes nothing.
    sim({"app", "77", "com.apple.loginwindow"});
    sim({"sleep", "--reason", "Software Sleep", "--pid", "77"});
    sim({"screens-wake"});
    sim({"screens-wake"});
    EXPECT_EQ(out({"alerts"}), "Tavrin session interrupted\n");
    EXPECT_EQ(world.count("armed session interrupted by external software sleep (requester pid 4321)"), 1);
    EXPECT_EQ(value({"get", "override"}), "1") << "attribution never changes the arm state";
}

TEST_F(PowerEndToEndTest, OwnDisplaySleepRequestIsNotBlamed) {
    startArmed();
    sim({"lid", "close"});
    ASSERT_TRUE(world.waitForLog("pmset displaysleepnow completed"));
    // The root domain names the display-sleep tool's process as the requester.
    const std::string show = out({"show"});
    const std::string marker = " /usr/bin/pmset";
    const auto end = show.find(marker);
    ASSERT_NE(end, std::string::npos) << show;
    const auto start = show.rfind("process ", end);
    ASSERT_NE(start, std::string::npos);
    const std::string pid = show.substr(start + 8, end - start - 8);
    sim({"sleep", "--reason", "Software Sleep", "--pid", pid});
    sim({"lid", "open"});
    sim({"screens-wake"});
    EXPECT_EQ(out({"alerts"}), "");
    EXPECT_EQ(world.count("armed session interrupted by external software sleep (requester pid " + pid + ")"), 0);
}

TEST_F(PowerEndToEndTest, DisplaySleepToolFailuresAndHangs) {
    sim({"tool", "/usr/bin/pmset", "exit", "1", "exit", "1", "hang"});
    startArmed();
    sim({"lid", "close"});
    ASSERT_TRUE(world.waitForLog("pmset displaysleepnow exited 1 twice; display may remain lit"));
    EXPECT_TRUE(eventuallyShows({"notifications"}, "Tavrin could not turn off the screen"));

    // The third run hangs: the application keeps answering and the lid still disarms.
    sim({"lid", "open"});
    ASSERT_EQ(value({"get", "override"}), "0");
    sim({"url", "tavrin://arm"});
    sim({"lid", "close"});
    EXPECT_EQ(out({"action", "status"}), "Tavrin is armed.\n");
    sim({"lid", "open"});
    EXPECT_EQ(value({"get", "override"}), "0");
    EXPECT_EQ(out({"tool-runs"}), "/usr/bin/pmset displaysleepnow\n/usr/bin/pmset displaysleepnow\n"
                                  "/usr/bin/pmset displaysleepnow\n");
}

TEST(PowerSimCommands, WrongArgumentsGetUsageAndChangeNothing) {
    TestWorld world;
    const std::vector<std::vector<std::string>> bad = {
        {"lid"},
        {"lid", "shut"},
        {"lid", "message", "lid"},
        {"lid", "message", "0x1FFFFFFFF"},
        {"battery", "50"},
        {"battery", "101", "--on-battery"},
        {"battery", "-5", "--on-ac"},
        {"battery", "50", "--on-mains"},
        {"battery", "raw", "50", "x", "--on-ac"},
        {"power-sources", "{not json"},
        {"power-sources", "{\"Type\": \"InternalBattery\"}"},
        {"sleep", "--reason"},
        {"sleep", "--pid", "abc"},
        {"sleep", "--when", "now"},
        {"wake", "now"},
        {"app", "0", "org.example.App"},
        {"app", "12"},
        {"process", "12"},
        {"tool", "pmset", "exit", "1"},
        {"tool", "/usr/bin/pmset", "exit", "300"},
        {"tool", "/usr/bin/pmset", "explode"},
        {"tool-runs", "all"},
    };
    const std::string before = world.sim({"show"}).out;
    for (const auto& args : bad) {
        EXPECT_EQ(world.sim(args).code, 2) << args.front() << " " << (args.size() > 1 ? args[1] : "");
    }
    EXPECT_EQ(world.sim({"show"}).out, before);
}

} // namespace
} // namespace tavrin::testing
