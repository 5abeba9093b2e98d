#include "AppProcessHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTitle = "Welcome to Tavrin";
constexpr const char* kPopover = "Tavrin lives up here";

// The first-run walkthrough of the real application on the simulated MacBook, walked through tavrin-sim.
struct OnboardingProcessTest : ::testing::Test {
    TestWorld world;
    std::unique_ptr<ChildProcess> app;

    void start() {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{}, world.environment(),
                                             world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    void stop() {
        app->signal(SIGTERM);
        ASSERT_TRUE(app->wait(10s).has_value());
        app.reset();
    }
    void sim(const std::vector<std::string>& args) const {
        const auto run = world.sim(args);
        ASSERT_EQ(run.code, 0) << args.front() << " " << args.back() << ": " << world.sim({"ui", "windows"}).out;
    }
    // The `ui windows` line of the window with that title, empty when there is none.
    std::string windowLine(const std::string& title) const {
        std::istringstream lines(world.sim({"ui", "windows"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(title + "\t")) {
                return line;
            }
        }
        return {};
    }
    int windowCount(const std::string& title) const {
        const std::string all = world.sim({"ui", "windows"}).out;
        int n = 0;
        for (auto at = all.find(title + "\t"); at != std::string::npos; at = all.find(title + "\t", at + 1)) {
            n += at == 0 || all[at - 1] == '\n';
        }
        return n;
    }
    bool shown(const std::string& title) const { return windowLine(title).find("\tvisible 1\t") != std::string::npos; }
    std::string tree() const { return world.sim({"ui", "tree", kTitle}).out; }
    // Makes the press once, at once, and waits for the dots to stand on the step: a press that is lost, or one that
    // moves more than one step, fails.
    void pressTo(const std::vector<std::string>& press, int index) const {
        const std::string target = "dots\t4\tactive " + std::to_string(index) + "\n";
        sim(press);
        ASSERT_TRUE(waitUntil([&] { return tree().find(target) != std::string::npos; }, 10s))
            << "the press did not bring step " << index << ":\n"
            << tree();
    }
    void returnTo(int index) const { pressTo({"ui", "key", "return"}, index); }
};

TEST_F(OnboardingProcessTest, FirstLaunchWalksToDoneWhileArmingStillWorksAndTheNextLaunchShowsNothing) {
    start();
    ASSERT_TRUE(waitUntil([&] { return shown(kTitle); }, 10s));
    const std::string welcome = tree();
    EXPECT_THAT(welcome, HasSubstr("label\tTavrin\t"));
    EXPECT_THAT(welcome, HasSubstr("dots\t4\tactive 0\n"));
    EXPECT_THAT(welcome, HasSubstr("button\tContinue\tenabled\n"));
    EXPECT_THAT(welcome, Not(HasSubstr("button\tBack\t"))) << "no Back on the first step";
    EXPECT_TRUE(waitUntil([&] { return world.sim({"announcements"}).out == "Welcome\tpriority 90\n"; }, 5s));
    EXPECT_TRUE(world.waitForLog("onboarding gate shown"));

    // The application runs behind the window.
    sim({"url", "tavrin://arm"});
    EXPECT_EQ(world.simValue({"get", "override"}), "1");
    EXPECT_TRUE(shown(kTitle));

    returnTo(1);
    EXPECT_THAT(tree(), HasSubstr("button\tBack\tenabled\n"));
    returnTo(2);
    EXPECT_EQ(world.sim({"defaults", "read", "onboardingCompleted"}).code, 1) << "not before the finale";
    returnTo(3);
    EXPECT_THAT(tree(), HasSubstr("button\tDone\tenabled\n"));
    EXPECT_EQ(world.simValue({"defaults", "read", "onboardingCompleted"}), "1") << "stored on reaching the finale";
    EXPECT_TRUE(shown(kPopover)) << world.sim({"ui", "windows"}).out;
    EXPECT_THAT(world.sim({"ui", "tree", kPopover}).out, HasSubstr("label\tTavrin lives up here\t"));
    EXPECT_EQ(world.sim({"announcements"}).out, "Welcome\tpriority 90\nHow it works\tpriority 90\n"
                                                "The screen goes dark\tpriority 90\nAll set\tpriority 90\n");

    // Back from the finale takes the popover away; the finale brings it again.
    pressTo({"ui", "press", "Back", "--window", kTitle}, 2);
    EXPECT_FALSE(shown(kPopover));
    returnTo(3);
    EXPECT_TRUE(shown(kPopover));

    // Done, pressed once, closes both.
    sim({"ui", "key", "return"});
    ASSERT_TRUE(waitUntil([&] { return !shown(kTitle); }, 10s));
    EXPECT_FALSE(shown(kPopover));
    EXPECT_EQ(world.simValue({"get", "override"}), "1") << "the walkthrough leaves the arm state alone";
    stop();
    // The clips played and windows were raised on the offscreen platform, and Qt's routine notes about either stayed
    // out of the application's output.
    std::ifstream out(world.root() / "tavrin.out");
    const std::string output((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_THAT(output, Not(HasSubstr("This plugin does not support")));
    EXPECT_THAT(output, Not(HasSubstr("No RHI backend")));

    start();
    ASSERT_TRUE(world.waitForLog("launch", 2));
    EXPECT_EQ(windowCount(kTitle), 0) << world.sim({"ui", "windows"}).out;
    EXPECT_EQ(world.count("onboarding gate shown"), 1);
}

TEST_F(OnboardingProcessTest, WelcomeGuideOpensOneReviewWindowWithoutAPopoverWhenTheIconIsHidden) {
    world.skipOnboarding();
    // Reduced motion from the start: no page of this window ever fades, so every press counts at once.
    world.sim({"reduce-motion", "1"});
    start();
    sim({"settings", "open"});
    sim({"ui", "press", "About"});
    sim({"ui", "press", "Welcome guide"});
    ASSERT_TRUE(waitUntil([&] { return shown(kTitle); }, 5s));
    sim({"ui", "press", "Welcome guide", "--window", "Tavrin Settings"});
    EXPECT_EQ(windowCount(kTitle), 1) << "the same window, brought forward";
    EXPECT_THAT(windowLine(kTitle), HasSubstr("\tkey 1\t"));

    // With the icon pushed out of the visible bar the finale shows no popover, and nothing else changes.
    sim({"menubar", "hidden", "1"});
    sim({"defaults", "delete", "onboardingCompleted"});
    for (int i = 1; i <= 3; ++i) {
        sim({"ui", "key", "return"});
        EXPECT_THAT(tree(), HasSubstr("dots\t4\tactive " + std::to_string(i) + "\n"));
    }
    EXPECT_THAT(tree(), HasSubstr("button\tDone\tenabled\n"));
    EXPECT_EQ(windowCount(kPopover), 0);
    EXPECT_EQ(world.sim({"defaults", "read", "onboardingCompleted"}).code, 1) << "the review never stores it";
    sim({"ui", "close", kTitle});
    EXPECT_TRUE(waitUntil([&] { return !shown(kTitle); }, 5s));
    EXPECT_EQ(world.sim({"defaults", "read", "onboardingCompleted"}).code, 1);
}

} // namespace
} // namespace tavrin::testing
