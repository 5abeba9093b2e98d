/*
 * Runs the display sleep requester against a scripted tool runner on virtual time, and checks what
 * it logs, when it notifies and which launch it remembers. A request launches the tool at once;
 * the exit is handled when the test moves the clock, and a failed first attempt leads to a second
 * launch. The failure notification comes only after the second attempt has failed too.
 */
#include "Tavrin/power/DisplaySleepRequester.h"
#include "fakes/VirtualTime.h"
#include "platform/macshaped/PmsetDisplaySleep.h"
#include "unit/power/PowerFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::FakeToolRunner;
using Script = FakeToolRunner::Script;

class DisplaySleepRequesterTest : public ::testing::Test {
protected:
    testing::VirtualTime time;
    // The fixture keeps ownership: pmset gets a shared_ptr with an empty owner, so nothing is
    // deleted through it. The runner must therefore be declared before pmset and outlive it.
    FakeToolRunner runner{time};
    // The Mac's mechanism, pmset, on the scripted runner.
    PmsetDisplaySleep pmset{std::shared_ptr<ToolRunner>(std::shared_ptr<void>(), &runner)};
    std::vector<std::string> logs;
    int notifications = 0;
    // Declared last so that it is destroyed first, while the log list and counter its hooks write
    // to still exist. Held by pointer so that a test can destroy it early.
    std::unique_ptr<DisplaySleepRequester> requester = std::make_unique<DisplaySleepRequester>(
        pmset, time,
        DisplaySleepRequester::Hooks{.log = [this](const std::string& line) { logs.push_back(line); },
                                     .notifyFailure = [this] { ++notifications; }});
};

TEST_F(DisplaySleepRequesterTest, AttemptSequences) {
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        std::vector<std::string> lines;
        bool notifies;
        int runs;
    };
    // A script gives the launch error, the exit code and whether the tool hangs. A launch that
    // fails still counts as a run, so two launch failures make two runs.
    const Case cases[] = {
        {"first run succeeds", {{std::nullopt, 0, false}}, {"pmset displaysleepnow completed"}, false, 1},
        {"1 then 0",
         {{std::nullopt, 1, false}, {std::nullopt, 0, false}},
         {"pmset displaysleepnow exited 1 (attempt 1); retrying", "pmset displaysleepnow completed"},
         false,
         2},
        {"1 twice",
         {{std::nullopt, 1, false}, {std::nullopt, 1, false}},
         {"pmset displaysleepnow exited 1 (attempt 1); retrying",
          "pmset displaysleepnow exited 1 twice; display may remain lit"},
         true,
         2},
        {"two launch failures",
         {{"No such file or directory", 0, false}, {"No such file or directory", 0, false}},
         {"pmset displaysleepnow failed to launch (attempt 1): No such file or directory",
          "pmset displaysleepnow failed to launch (attempt 2): No such file or directory"},
         true,
         2},
        {"launch failure then success",
         {{"Permission denied", 0, false}, {std::nullopt, 0, false}},
         {"pmset displaysleepnow failed to launch (attempt 1): Permission denied", "pmset displaysleepnow completed"},
         false,
         2},
        {"exit 3 then launch failure",
         {{std::nullopt, 3, false}, {"gone", 0, false}},
         {"pmset displaysleepnow exited 3 (attempt 1); retrying",
          "pmset displaysleepnow failed to launch (attempt 2): gone"},
         true,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        notifications = 0;
        runner.runs.clear();
        // One requester serves all the cases, so its attempt count has to start again with each
        // request: the case after "1 twice" expects "attempt 1" once more.
        runner.scripts.assign(c.scripts.begin(), c.scripts.end());
        requester->requestDisplaySleep();
        time.drain();
        EXPECT_EQ(logs, c.lines);
        EXPECT_EQ(static_cast<int>(runner.runs.size()), c.runs);
        for (const ToolCommand& run : runner.runs) {
            EXPECT_EQ(run.path, "/usr/bin/pmset");
            EXPECT_EQ(run.arguments, std::vector<std::string>{"displaysleepnow"});
        }
        EXPECT_EQ(notifications, c.notifies ? 1 : 0);
    }
}

TEST_F(DisplaySleepRequesterTest, RecordsTheMostRecentLaunchIncludingTheRetry) {
    EXPECT_FALSE(requester->lastDisplaySleepRequest().has_value());
    // The fourth value is how long the tool runs. The exit with 1 comes at 2 s, so with the clock
    // at 3 s the record shows the retry: pid 501, launched at start + 2 s.
    runner.scripts = {{std::nullopt, 1, false, std::chrono::seconds(2)}, {std::nullopt, 0, false}};
    const auto start = time.now();
    requester->requestDisplaySleep();
    ASSERT_TRUE(requester->lastDisplaySleepRequest().has_value());
    EXPECT_EQ(requester->lastDisplaySleepRequest()->pid, 500);
    EXPECT_EQ(requester->lastDisplaySleepRequest()->launchedAt, start);
    time.advance(std::chrono::seconds(3));
    EXPECT_EQ(requester->lastDisplaySleepRequest()->pid, 501);
    EXPECT_EQ(requester->lastDisplaySleepRequest()->launchedAt, start + std::chrono::seconds(2));
}

TEST_F(DisplaySleepRequesterTest, HangingToolDoesNotBlockAndLaterRequestsRunTheirOwnTool) {
    runner.scripts = {{std::nullopt, 0, true}, {std::nullopt, 0, false}};
    requester->requestDisplaySleep();
    // There is no timeout: even after an hour the hanging run gives no log line and no retry.
    time.advance(std::chrono::hours(1));
    EXPECT_TRUE(logs.empty());
    requester->requestDisplaySleep();
    time.drain();
    EXPECT_THAT(logs, ElementsAre("pmset displaysleepnow completed"));
    EXPECT_EQ(requester->lastDisplaySleepRequest()->pid, 501);
}

TEST_F(DisplaySleepRequesterTest, ExitAfterTheRequesterIsGoneIsIgnored) {
    runner.scripts = {{std::nullopt, 1, false}};
    requester->requestDisplaySleep();
    // An exit with 1 would otherwise be logged and retried. With the requester gone before the
    // clock runs, neither may happen, although the runner still delivers to a living pmset.
    requester.reset();
    time.drain();
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(runner.runs.size(), 1u);
}

} // namespace
} // namespace tavrin
