#include "AppProcessHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kDisarmedIcon =
    "image orb-inactive\ntemplate 1\nlabel Tavrin not armed\ntooltip Tavrin not armed\n";
constexpr const char* kArmedIcon = "image orb-active\ntemplate 0\nlabel Tavrin armed\ntooltip Tavrin armed\n";
constexpr const char* kPendingIcon = "image warning\ntemplate 1\nlabel Tavrin could not restore lid sleep\n"
                                     "tooltip Tavrin could not restore lid sleep\n";

// The real application's status item on the simulated MacBook's menu bar, clicked through tavrin-sim.
struct StatusItemProcessTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void startApp() {
        world.skipOnboarding();
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_TRUE(world.waitForLog("launch"));
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    void sim(const std::vector<std::string>& args) const {
        const auto run = world.sim(args);
        ASSERT_EQ(run.code, 0) << args.front() << " " << args.back();
    }
    std::string status() const { return world.sim({"status"}).out; }
    std::string override_() const { return world.simValue({"get", "override"}); }
    int clears() const {
        std::istringstream calls(world.sim({"calls"}).out);
        int n = 0;
        for (std::string line; std::getline(calls, line);) {
            n += line.find(" clear ") != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

TEST_F(StatusItemProcessTest, RightClickOnTwoPathsTogglesOnceAndTheIconFollows) {
    startApp();
    EXPECT_EQ(status(), std::string(kDisarmedIcon) + "menu closed\n");

    sim({"click", "right", "--paths", "local,button", "--event", "7"});
    EXPECT_EQ(override_(), "1");
    EXPECT_EQ(status(), std::string(kArmedIcon) + "menu closed\n");
    const auto lines = world.logMessages();
    int accepted = 0;
    int deduped = 0;
    for (const std::string& line : lines) {
        accepted += line.starts_with("status: right-click (local monitor, active=true, toggle) [evt#7") ? 1 : 0;
        deduped +=
            line.starts_with("status: right-click (button action, active=true, toggle, deduped(same event)) [evt#7")
                ? 1
                : 0;
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(deduped, 1);

    // A second real click, delivered as the platform does, toggles back; so does an automation URL, and the icon
    // shows each state.
    sim({"click", "right"});
    EXPECT_EQ(override_(), "0");
    EXPECT_EQ(status(), std::string(kDisarmedIcon) + "menu closed\n");
    sim({"url", "tavrin://arm"});
    EXPECT_EQ(status(), std::string(kArmedIcon) + "menu closed\n");
    sim({"appearance", "dark"});
    EXPECT_EQ(status(), std::string(kArmedIcon) + "menu closed\n");
}

TEST_F(StatusItemProcessTest, LeftClickOpensTheMenuAndItsRowsArmRetryAndQuit) {
    startApp();
    sim({"click", "left"});
    EXPECT_EQ(status(), std::string(kDisarmedIcon) +
                            "menu open\nrow Arm for Next Close\tenabled 1\nrow Arm for 1 Hour\tenabled 1\n"
                            "row Arm for 3 Hours\tenabled 1\nrow Arm for 8 Hours\tenabled 1\nrow -\n"
                            "row Settings…\tenabled 1\nrow -\nrow Quit Tavrin\tenabled 1\n");
    EXPECT_TRUE(world.waitForLog("status: menu (native mouse-down, active=true, window=false)"));
    sim({"menu", "highlight", "Arm for Next Close"});
    EXPECT_THAT(status(), HasSubstr("row Arm for Next Close\tenabled 1\thighlighted\n"));
    sim({"menu", "select", "Arm for Next Close"});
    EXPECT_EQ(override_(), "1");
    EXPECT_EQ(status(), std::string(kArmedIcon) + "menu closed\n");

    // The armed row, highlighted, then a clear that keeps failing: the warning icon and its menu.
    sim({"click", "left"});
    sim({"menu", "highlight", "Armed for Next Close"});
    EXPECT_THAT(status(), HasSubstr("row Armed for Next Close\tenabled 1\thighlighted\n"));
    sim({"fail", "clear", "1000"});
    sim({"menu", "select", "Armed for Next Close"});
    EXPECT_EQ(status(), std::string(kPendingIcon) + "menu closed\n");
    sim({"click", "left"});
    EXPECT_EQ(status(), std::string(kPendingIcon) +
                            "menu open\nrow Lid sleep restoration pending\tenabled 0\nrow Retry Now\tenabled 1\nrow -\n"
                            "row Settings…\tenabled 1\nrow -\nrow Quit Tavrin\tenabled 1\n");
    const auto disabled = world.sim({"menu", "select", "Lid sleep restoration pending"});
    EXPECT_EQ(disabled.code, 1);
    const auto unknown = world.sim({"menu", "select", "Nonsense"});
    EXPECT_EQ(unknown.code, 2);

    const int before = clears();
    sim({"menu", "select", "Retry Now"});
    EXPECT_GT(clears(), before) << "Retry Now tries the clear again";
    // Opened first, the menu keeps its row even if the automatic retry gets there before the click.
    sim({"click", "left"});
    sim({"fail", "clear", "0"});
    sim({"menu", "select", "Retry Now"});
    EXPECT_EQ(override_(), "0");
    EXPECT_EQ(status(), std::string(kDisarmedIcon) + "menu closed\n");

    sim({"click", "left"});
    sim({"menu", "select", "Quit Tavrin"});
    const auto exit = app->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, (ExitStatus{true, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(world.pidFile())) << "a clean quit removes the pid file";
}

TEST_F(StatusItemProcessTest, ClicksTheBarCannotTakeAreRefused) {
    startApp();
    // A right-click in menu mode while the menu is open does not build a second one.
    sim({"defaults", "write", "armWithRightClick", "-bool", "false"});
    ASSERT_TRUE(world.waitForLog("status: right-click now opens the menu"));
    sim({"click", "left"});
    sim({"click", "right"});
    EXPECT_TRUE(world.waitForLog("status: menu (suppressed: already presenting)"));
    EXPECT_EQ(override_(), "0");
    sim({"menu", "close"});
    EXPECT_THAT(status(), HasSubstr("menu closed\n"));
    EXPECT_EQ(world.sim({"menu", "close"}).code, 1) << "no menu is open";

    sim({"menubar", "hidden", "1"});
    EXPECT_EQ(world.sim({"click", "right"}).code, 1);
    sim({"menubar", "hidden", "0"});
    for (const auto& args : std::vector<std::vector<std::string>>{{"click", "middle"},
                                                                  {"click", "right", "--paths", "elsewhere"},
                                                                  {"click", "right", "--event", "x"},
                                                                  {"appearance", "blue"},
                                                                  {"menubar", "hidden", "2"},
                                                                  {"hotkey", "taken"},
                                                                  {"menu", "open"}}) {
        EXPECT_EQ(world.sim(args).code, 2) << args[1];
    }
}

TEST_F(StatusItemProcessTest, HotKeyTogglesWhenSwitchedOnAndATakenCombinationIsLogged) {
    sim({"defaults", "write", "armWithShortcut", "-bool", "true"});
    startApp();
    EXPECT_TRUE(waitUntil([&] { return world.simValue({"hotkey", "registered"}) == "1"; }, 10s));
    sim({"hotkey", "press"});
    EXPECT_EQ(override_(), "1");
    sim({"hotkey", "press"});
    EXPECT_EQ(override_(), "0");
    app->signal(SIGTERM);
    ASSERT_TRUE(app->wait(10s));

    sim({"hotkey", "taken", "1"});
    startApp();
    EXPECT_TRUE(world.waitForLog("hotkey registration FAILED (status -9878); shortcut arming inactive"));
    EXPECT_EQ(world.simValue({"hotkey", "registered"}), "0");
    sim({"hotkey", "press"});
    EXPECT_EQ(override_(), "0") << "the press went to the program that owns it";
}

} // namespace
} // namespace tavrin::testing
