#include "AppProcessHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace tavrin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The settings window of the real application on the simulated MacBook, opened and worked through tavrin-sim.
struct SettingsProcessTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void SetUp() override {
        // Past the first-run walkthrough, so the menu is the way in.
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
    std::string defaultsRead(const std::string& key) const { return world.sim({"defaults", "read", key}).out; }

    struct Frame {
        bool visible = false;
        int x = 0, y = 0, w = 0, h = 0;
    };
    Frame settingsFrame() const {
        std::istringstream lines(world.sim({"ui", "windows"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("Tavrin Settings\t")) {
                continue;
            }
            Frame f;
            f.visible = line.find("visible 1") != std::string::npos;
            std::istringstream frame(line.substr(line.rfind('\t') + 1));
            frame >> f.x >> f.y >> f.w >> f.h;
            return f;
        }
        return {};
    }
    // The tree line of the control with that role and text, empty when none is shown.
    std::string control(const std::string& text, const std::string& role = {}) const {
        std::istringstream lines(world.sim({"ui", "tree", "Tavrin Settings"}).out);
        for (std::string line; std::getline(lines, line);) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos && (role.empty() || line.starts_with(role + "\t")) &&
                line.compare(tab + 1, text.size() + 1, text + "\t") == 0) {
                return line;
            }
        }
        return {};
    }
};

TEST_F(SettingsProcessTest, TabsResizeTheWindowDownwardsAndTheSelectionIsStored) {
    sim({"settings", "open"});
    const Frame arming = settingsFrame();
    ASSERT_TRUE(arming.visible);
    EXPECT_GE(arming.w, 460) << "the pane's width and the frame";
    EXPECT_LT(arming.w, 480);
    EXPECT_THAT(control("Arming", "tab"), HasSubstr("selected"));

    sim({"ui", "press", "About"});
    const Frame about = settingsFrame();
    EXPECT_NE(about.h, arming.h);
    EXPECT_EQ(about.y, arming.y) << "the title bar stays";
    EXPECT_EQ(about.x, arming.x);
    EXPECT_EQ(defaultsRead("settingsSelectedTab"), "2\n");

    sim({"ui", "press", "General"});
    const Frame general = settingsFrame();
    EXPECT_NE(general.h, about.h);
    EXPECT_EQ(general.y, arming.y);
    EXPECT_EQ(defaultsRead("settingsSelectedTab"), "1\n");
    EXPECT_THAT(control("General", "tab"), HasSubstr("selected"));
}

TEST_F(SettingsProcessTest, SwitchesChangeThePreferencesAndTheBehaviourAtOnce) {
    sim({"settings", "open"});
    // Arming: the shortcut registers the hot key; right-click off stops right-click arming.
    EXPECT_EQ(world.sim({"hotkey", "registered"}).out, "0\n");
    sim({"ui", "press", "Keyboard shortcut  \u2303\u2325\u2318L"});
    EXPECT_EQ(defaultsRead("armWithShortcut"), "1\n");
    EXPECT_EQ(world.sim({"hotkey", "registered"}).out, "1\n");
    sim({"ui", "press", "Right-click menu bar icon"});
    EXPECT_EQ(defaultsRead("armWithRightClick"), "0\n");
    sim({"ui", "close", "Tavrin Settings"});
    sim({"click", "right"});
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    sim({"menu", "close"});

    sim({"settings", "open"});
    sim({"ui", "press", "General"});
    sim({"ui", "press", "Stay on after opening the lid"});
    EXPECT_EQ(defaultsRead("staysArmed"), "1\n");
    sim({"ui", "press", "Stay on after opening the lid"});
    EXPECT_EQ(defaultsRead("staysArmed"), "0\n");

    EXPECT_THAT(control("Disarm on low battery threshold", "slider"), HasSubstr("disabled"));
    sim({"ui", "press", "Disarm on low battery"});
    EXPECT_EQ(defaultsRead("lowBatteryDisarm"), "1\n");
    sim({"ui", "set", "Disarm on low battery threshold", "35"});
    EXPECT_EQ(defaultsRead("lowBatteryDisarmPercent"), "35\n");
    EXPECT_THAT(control("35%"), StartsWith("label"));

    // A fresh install installs updates, as its switch says; switched off, it neither checks nor installs.
    EXPECT_THAT(world.sim({"updates"}).out, HasSubstr("automatic-checks 1\nautomatic-downloads 1\n"));
    sim({"ui", "press", "Install updates automatically"});
    EXPECT_THAT(world.sim({"updates"}).out, HasSubstr("automatic-checks 0\nautomatic-downloads 0\n"));
}

TEST_F(SettingsProcessTest, LoginItemWaitsForApproval) {
    // A machine that asks the user first: turning the switch on registers, and the item waits for approval.
    sim({"login-item", "status", "2"});
    sim({"settings", "open"});
    sim({"ui", "press", "General"});
    sim({"ui", "press", "Open at login"});
    EXPECT_EQ(world.sim({"login-item"}).out, "2\n");
    EXPECT_THAT(control("Approve Tavrin in System Settings \u203a General \u203a Login Items."), StartsWith("label"));
    EXPECT_THAT(control("Open at login", "switch"), HasSubstr("\toff"));
    EXPECT_EQ(world.sim({"beeps"}).out, "0\n");
    sim({"login-item", "approve"});
    EXPECT_EQ(world.sim({"login-item"}).out, "1\n");
    sim({"ui", "close", "Tavrin Settings"});
    sim({"settings", "open"});
    EXPECT_THAT(control("Open at login", "switch"), HasSubstr("\ton"));
    EXPECT_EQ(control("Approve Tavrin in System Settings \u203a General \u203a Login Items."), "");

    // A failing unregister: a beep and the switch still on.
    sim({"login-item", "fail", "1"});
    sim({"ui", "press", "Open at login"});
    EXPECT_EQ(world.sim({"beeps"}).out, "1\n");
    EXPECT_EQ(world.sim({"login-item"}).out, "1\n");
    EXPECT_THAT(control("Open at login", "switch"), HasSubstr("\ton"));
}

TEST_F(SettingsProcessTest, CopyDiagnosticsPutsTheReportOnThePasteboard) {
    sim({"model", "Mac14,2"});
    sim({"settings", "open"});
    sim({"ui", "press", "General"});
    sim({"ui", "press", "Copy diagnostics for support"});
    const std::string report = world.sim({"pasteboard"}).out;
    EXPECT_THAT(report, StartsWith("Tavrin "));
    EXPECT_THAT(report, HasSubstr(")\nmacOS Version 15.2 (Build 24C101)\nModel Mac14,2\n\n"));
    EXPECT_THAT(report, HasSubstr("launch")) << "the log's tail follows";
    EXPECT_THAT(control("Copied"), StartsWith("link"));
}

// The web-site link goes to the machine's workspace, which the simulated MacBook records: no browser of the host
// starts.
TEST_F(SettingsProcessTest, TheWebSiteLinkOpensThroughTheWorkspace) {
    sim({"settings", "open"});
    sim({"ui", "press", "About"});
    sim({"ui", "press", "tavrin.app"});
    const auto opened = [&] {
        std::ifstream log(world.simDirectory() / "opened-urls.log");
        return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(waitUntil([&] { return opened() == "https://tavrin.app\n"; }, std::chrono::seconds(5))) << opened();
}

} // namespace
} // namespace tavrin::testing
