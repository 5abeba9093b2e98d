#include "AppProcessHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace tavrin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kTuningWindow = "Tavrin Onboarding (tuning)";

// A tuning run of the real application on the simulated MacBook: its two windows, worked through tavrin-sim.
struct TuningProcessTest : ::testing::Test {
    TestWorld world;
    std::filesystem::path file = world.root() / "design" / "onboarding-tuning-all.json";
    std::unique_ptr<ChildProcess> app;

    // First run (the walkthrough not completed): a normal launch would show its gate window.
    void SetUp() override {
        app = std::make_unique<ChildProcess>(tavrinExecutable(), std::vector<std::string>{},
                                             world.environment({"TAVRIN_TUNE=1", "TAVRIN_TUNE_FILE=" + file.string()}),
                                             world.root() / "tavrin.out");
        ASSERT_EQ(world.sim({"wait-app"}).code, 0);
    }
    std::vector<std::string> windowTitles() const {
        std::vector<std::string> titles;
        std::istringstream lines(world.sim({"ui", "windows"}).out);
        for (std::string line; std::getline(lines, line);) {
            titles.push_back(line.substr(0, line.find('\t')));
        }
        return titles;
    }
    // The "frame X Y W H" state of the first control of that role and text in the tuning window.
    std::string frame(const std::string& role, const std::string& text) const {
        std::istringstream lines(world.sim({"ui", "tree", kTuningWindow, "--frames"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(role + "\t" + text + "\t")) {
                return line.substr(line.rfind("frame "));
            }
        }
        return {};
    }
    std::string fileText() const {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TuningProcessTest, OnlyTheTuningWindowsShowAndASliderMovesTheLayoutAndTheFile) {
    EXPECT_THAT(windowTitles(), ElementsAre("Spacing", kTuningWindow));
    EXPECT_EQ(frame("image", "Tavrin"), "frame 134 101 131 131");
    EXPECT_THAT(world.sim({"ui", "tree", "Spacing"}).out, HasSubstr("slider\tHero size\tenabled\tvalue 131\n"));
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_EQ(world.sim({"ui", "set", "Hero size", "100"}).code, 0);
    EXPECT_EQ(frame("image", "Tavrin"), "frame 150 117 100 100") << "smaller, and still centred";
    EXPECT_EQ(fileText(), "{\n    \"welcome\": {\n        \"heroSize\": 100\n    }\n}\n");

    // The picker jumps to the finale: its knobs, and "Done" does nothing.
    ASSERT_EQ(world.sim({"ui", "press", "Finale"}).code, 0);
    const std::string panel = world.sim({"ui", "tree", "Spacing"}).out;
    EXPECT_THAT(panel, HasSubstr("tab\tFinale\tenabled\tselected\n"));
    EXPECT_THAT(panel, HasSubstr("slider\tArrow size\tenabled\tvalue 51\n"));
    ASSERT_EQ(world.sim({"ui", "press", "Done"}).code, 0);
    EXPECT_THAT(windowTitles(), ElementsAre("Spacing", kTuningWindow));
    EXPECT_EQ(world.sim({"defaults", "read", "onboardingCompleted"}).out.find("1"), std::string::npos);

    // Closing the tuning window does not quit.
    ASSERT_EQ(world.sim({"ui", "close", kTuningWindow}).code, 0);
    EXPECT_TRUE(app->running());
}

TEST_F(TuningProcessTest, NothingElseOfTheApplicationStarts) {
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    EXPECT_EQ(world.simValue({"calls"}), "") << "the override was never touched";
    EXPECT_EQ(world.simValue({"get", "watchdog-pid"}), "0");
    EXPECT_THAT(world.sim({"status"}).out, HasSubstr("image none"));
    EXPECT_FALSE(std::filesystem::exists(world.pidFile()));
    EXPECT_EQ(world.count("launch"), 0);
    // Automation finds nobody listening, and says so at once.
    EXPECT_NE(world.sim({"url", "--no-queue", "tavrin://arm"}).code, 0);
    EXPECT_NE(world.sim({"action", "arm"}).code, 0);
    EXPECT_EQ(world.simValue({"get", "override"}), "0");
    EXPECT_EQ(world.simValue({"calls"}), "");
    EXPECT_TRUE(app->running());
}

} // namespace
} // namespace tavrin::testing
