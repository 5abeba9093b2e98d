/*
 * Drives a WatchdogKeeper through watchdog deaths on virtual time, with a single World object
 * acting as its process watcher and tool runner and owning its clock. A test sets `running`,
 * passes that pid to follow(), and calls dies(), which fires the stored exit callback and drains
 * the posted work; advancing the time then lets the keeper's pauses and waits run out. Outcomes
 * are read from the time-stamped log, from the reports, and from `running`, which a successful
 * kickstart fills with a new pid.
 */
#include "Tavrin/agent/WatchdogKeeper.h"
#include "fakes/VirtualTime.h"
#include "platform/macshaped/LaunchdAgentService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;
using tavrin::WatchdogKeeper;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The machine around the keeper: watched processes, the agent tool (a kickstart brings a new watchdog up when
// `spawns`), and whether the pid file still names the application. Events carry their virtual time in seconds.
struct World : tavrin::ProcessExits, tavrin::ToolRunner {
    tavrin::testing::VirtualTime time;
    // Exit callbacks by pid. An entry goes when its Watch is destroyed, so the map shows whom the
    // keeper follows now.
    std::map<int, std::function<void()>> watched;
    std::vector<std::string> log;
    std::vector<std::string> reports;
    bool spawns = true;
    bool pidFileNamesUs = true;
    int nextPid = 200;
    // Pid of the live watchdog, 0 when there is none.
    int running = 0;

    struct Watch final : tavrin::ProcessExits::Watch {
        World& w;
        int pid;
        Watch(World& world, int p) : w(world), pid(p) {}
        ~Watch() override { w.watched.erase(pid); }
    };
    std::unique_ptr<tavrin::ProcessExits::Watch> watch(int pid, std::function<void()> onExit) override {
        watched[pid] = std::move(onExit);
        return std::make_unique<Watch>(*this, pid);
    }
    // A kickstart changes `running`; other commands are answered as a status query, with empty
    // output when nothing runs. The completion is posted, not called here, so the caller has its
    // ToolLaunch before the exit arrives.
    tavrin::ToolLaunch start(const tavrin::ToolCommand& command, Completion onExit) override {
        tavrin::ToolExit exit;
        if (command.arguments.at(0) == "kickstart") {
            log.push_back(at() + "kickstart");
            if (spawns && running == 0) {
                running = nextPid++;
            }
        } else if (running > 0) {
            exit.standardOutput = "gui/0/x = {\n\tpid = " + std::to_string(running) + "\n}\n";
        }
        time.post([onExit = std::move(onExit), exit] { onExit(exit); });
        return {1, {}};
    }
    tavrin::ToolResult run(const tavrin::ToolCommand&) override { return {}; }

    void dies(int pid) {
        // Cleared before the callback runs, so that a query made because of the death finds no
        // watchdog.
        running = 0;
        // Copied out of the map: the callback may drop its Watch, which erases the entry and would
        // destroy the function while it runs. at() throws if the pid is not being followed.
        const auto fn = watched.at(pid);
        fn();
        time.drain();
    }
    std::string at() const {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time.uptime()).count()) + "s ";
    }

    // The Mac's agent mechanism on this machine's launchctl.
    tavrin::LaunchdAgentService agent{nullptr, std::shared_ptr<tavrin::ToolRunner>(std::shared_ptr<void>(), this), "x"};
    // Declared last, so it is destroyed first and a Watch it still holds can erase itself from a
    // living map.
    WatchdogKeeper keeper{WatchdogKeeper::Dependencies{
        .processExits = *this,
        .agentService = agent,
        .scheduler = time,
        .clock = time,
        .watchedByPidFile = [this] { return pidFileNamesUs; },
        .log = [this](const std::string& line) { log.push_back(at() + line); },
        .onGaveUp = [this](const std::string& reason) { reports.push_back(reason); },
    }};
};

TEST(WatchdogKeeper, DeadWatchdogIsKickstartedAfterAPauseAndFollowedAgain) {
    World w;
    w.running = 100;
    w.keeper.follow(100);
    w.dies(100);
    w.time.advance(1s);
    EXPECT_THAT(w.log, ElementsAre("0s relaunch agent: watchdog (pid 100) exited without standing down",
                                   "0s relaunch agent: kickstarting the watchdog again in 1s (restart 1 of 3)",
                                   "1s kickstart", "1s relaunch agent: watchdog running again (pid 200)"));
    EXPECT_EQ(w.watched.count(200), 1u);
    EXPECT_EQ(w.time.pendingTimers(), 0u); // nothing runs while the watchdog lives
}

TEST(WatchdogKeeper, GivesUpAfterThreeRestartsWithGrowingPausesAndReportsOnce) {
    World w;
    w.running = 100;
    w.keeper.follow(100);
    int pid = 100;
    for (const auto pause : {1s, 2s, 4s}) {
        w.dies(pid);
        w.time.advance(pause - 1ms);
        // Checked 1 ms early and again on the dot, which pins the pause from both sides.
        EXPECT_EQ(w.running, 0) << "kickstarted before the pause ran out";
        w.time.advance(1ms);
        ASSERT_GT(w.running, 0);
        pid = w.running;
    }
    w.dies(pid);
    w.time.advance(60s);
    // The pauses add up to 1 + 2 + 4 = 7 s, and the fourth death comes at that moment. The 60 s
    // that follow would expose a late kickstart or a second report.
    EXPECT_EQ(w.log.back(), std::to_string(7) + "s relaunch agent: watchdog keeps exiting; running without relaunch "
                                                "protection");
    EXPECT_THAT(w.reports, ElementsAre("The background relaunch agent could not start."));
    EXPECT_EQ(w.running, 0);
}

TEST(WatchdogKeeper, KickstartThatBringsNothingUpCountsAsAFailedRestart) {
    World w;
    w.spawns = false;
    w.running = 100;
    w.keeper.follow(100);
    w.dies(100);
    // Three rounds of pause plus 3 s wait, and 1 s to spare: kickstarts fall at 1, 6 and 13 s, and
    // the last wait ends at 16 s.
    w.time.advance(1s + 3s + 2s + 3s + 4s + 3s + 1s);
    int kickstarts = 0;
    for (const auto& line : w.log) {
        // Compares what follows the time stamp, so the keeper's own "kickstarting" lines are not
        // counted.
        kickstarts += line.substr(line.find(" ") + 1) == "kickstart";
    }
    EXPECT_EQ(kickstarts, 3);
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "4s relaunch agent: watchdog did not come back after kickstart"),
              1); // a 3 s wait after the kickstart at 1 s
    EXPECT_THAT(w.reports, ElementsAre("The background relaunch agent could not start."));
}

TEST(WatchdogKeeper, DeliberateStandDownIsRespected) {
    World w;
    w.running = 100;
    w.keeper.follow(100);
    // Set before the death, because the keeper asks about the pid file to tell a stand-down from a
    // crash.
    w.pidFileNamesUs = false;
    w.dies(100);
    w.time.advance(60s);
    EXPECT_THAT(w.log, ElementsAre("0s relaunch agent: watchdog (pid 100) stood down; not restarting it"));
    EXPECT_THAT(w.reports, IsEmpty());
}

TEST(WatchdogKeeper, AWatchdogThatRanLongStartsAFreshCount) {
    World w;
    w.running = 100;
    w.keeper.follow(100);
    for (int i = 0; i < 5; ++i) {
        // A run of exactly stableRun already counts as long.
        w.time.advance(WatchdogKeeper::stableRun);
        w.dies(w.running == 0 ? 100 : w.running);
        // 1 s is the pause of a first restart. Without a fresh count the second death would wait 2
        // s and the assertion below would fail.
        w.time.advance(1s);
        ASSERT_GT(w.running, 0) << i;
    }
    EXPECT_EQ(w.keeper.restarts(), 1);
    EXPECT_THAT(w.reports, IsEmpty());
}

} // namespace
