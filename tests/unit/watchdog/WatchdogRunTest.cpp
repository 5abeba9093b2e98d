#include "watchdog/WatchdogRun.h"

#include "FakeWatchdogWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::FakeWatchdogWorld;
using ::testing::IsEmpty;
using StandDown = WatchdogRun::StandDown;

constexpr const char* started = "watchdog: started (pid 4242)";
constexpr const char* noPidFile = "watchdog: no app pid file; standing down";
constexpr const char* cleanExit = "watchdog: app exited cleanly; standing down";
constexpr const char* relaunchFailed = "watchdog: relaunch failed; standing down";
constexpr const char* noNewPidFile = "watchdog: relaunched app wrote no pid file within 30s";
constexpr const char* crashLoop = "watchdog: crash loop detected (3 relaunches in 300s); standing down";
constexpr const char* unreadable = "watchdog: pid file unreadable after exit; treating as unclean";
constexpr const char* predatesBoot = "watchdog: pid file predates this boot; clearing it and standing down";

std::string unclean(std::int32_t pid) {
    return "watchdog: app pid " + std::to_string(pid) + " died with pid file present (unclean); relaunching";
}

StandDown runIn(FakeWatchdogWorld& world) {
    return WatchdogRun(world, world).run();
}

TEST(WatchdogRunFinding, StandsDownAtTheStartDeadlineAfterPollingOnceASecond) {
    FakeWatchdogWorld world;
    EXPECT_EQ(runIn(world), StandDown::noPidFile);
    EXPECT_THAT(world.texts(), ElementsAre(started, noPidFile));
    EXPECT_DOUBLE_EQ(world.logs.back().t, 15.0);
    // Stale check, then reads at 0, 1, ..., 15.
    std::vector<double> expected{0.0};
    for (int s = 0; s <= 15; ++s) {
        expected.push_back(s);
    }
    EXPECT_EQ(world.reads, expected);
    EXPECT_THAT(world.relaunches, IsEmpty());
}

TEST(WatchdogRunFinding, FollowsAPidFileWrittenLaterWithoutPollingWhileItWaits) {
    FakeWatchdogWorld world;
    world.at(5.0, [&] { world.startApp(100, 15.0, /*clean=*/true); });
    EXPECT_EQ(runIn(world), StandDown::exitedCleanly);
    EXPECT_THAT(world.texts(), ElementsAre(started, cleanExit));
    ASSERT_EQ(world.waits.size(), 1u);
    EXPECT_EQ(world.waits[0], std::make_pair(5.0, 100));
    // The exit at 20 s is followed by the 0.2 s pause; nothing is read while the process lives.
    EXPECT_DOUBLE_EQ(world.logs.back().t, 20.2);
    EXPECT_DOUBLE_EQ(world.reads[world.reads.size() - 2], 5.0);
    EXPECT_DOUBLE_EQ(world.reads.back(), 20.2);
}

TEST(WatchdogRunRelaunch, RelaunchesAfterAnUncleanExitAndFollowsTheNewPid) {
    FakeWatchdogWorld world;
    world.startApp(100, 10.0, /*clean=*/false);
    world.onRelaunch = [&] {
        world.spawn(200, 30.0);
        world.after(2.0, [&] { world.writePidFile(200); });
        world.after(30.0, [&] { world.removePidFileNow(); });
        return true;
    };
    EXPECT_EQ(runIn(world), StandDown::exitedCleanly);
    EXPECT_THAT(world.texts(), ElementsAre(started, unclean(100), cleanExit));
    EXPECT_THAT(world.relaunches, ElementsAre(10.2));
    ASSERT_EQ(world.saves.size(), 1u);
    EXPECT_THAT(world.saves[0], ElementsAre(RelaunchTime(world.wallAt(10.2))));
    // The new pid file appears at 12.2 s and is seen on the poll at 12.2 s (every 0.5 s from 10.2 s).
    ASSERT_EQ(world.waits.size(), 2u);
    EXPECT_EQ(world.waits[1].second, 200);
    EXPECT_NEAR(world.waits[1].first, 12.2, 1e-9);
    EXPECT_NEAR(world.logs.back().t, 40.4, 1e-9);
}

TEST(WatchdogRunRelaunch, DoesNotWaitForADeadOrRecycledPid) {
    struct Case {
        const char* name;
        bool processExists;
    };
    for (const Case& c : {Case{"dead", false}, Case{"recycled by another program", true}}) {
        SCOPED_TRACE(c.name);
        FakeWatchdogWorld world;
        world.writePidFile(100);
        if (c.processExists) {
            world.spawn(100, std::nullopt, "/usr/bin/something-else");
        }
        world.onRelaunch = [] { return false; };
        EXPECT_EQ(runIn(world), StandDown::relaunchFailed);
        EXPECT_THAT(world.texts(), ElementsAre(started, unclean(100), relaunchFailed));
        EXPECT_THAT(world.waits, IsEmpty());
        EXPECT_THAT(world.relaunches, ElementsAre(0.0));
        EXPECT_EQ(world.saves.size(), 1u) << "the history is saved before the relaunch is tried";
    }
}

TEST(WatchdogRunRelaunch, RelaunchedAppThatNeverWritesItsPidFileIsRelaunchedAgainAfter30Seconds) {
    FakeWatchdogWorld world;
    world.startApp(100, 1.0, /*clean=*/false);
    int launches = 0;
    world.onRelaunch = [&] {
        if (++launches == 2) {
            world.startApp(300, 5.0, /*clean=*/true);
        }
        return true;
    };
    EXPECT_EQ(runIn(world), StandDown::exitedCleanly);
    EXPECT_THAT(world.texts(), ElementsAre(started, unclean(100), noNewPidFile, unclean(100), cleanExit));
    EXPECT_NEAR(world.logs[2].t, 31.2, 1e-9);
    EXPECT_NEAR(world.relaunches.at(1), 31.2, 1e-9);
    // Between the first read at 1.2 s and the last at 31.2 s the pid file is read every 0.5 s, and only then.
    std::vector<double> inside;
    for (double r : world.reads) {
        if (r > 1.2 + 1e-9 && r < 31.2 - 1e-9) {
            inside.push_back(r);
        }
    }
    ASSERT_EQ(inside.size(), 59u);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        EXPECT_NEAR(inside[i], 1.7 + 0.5 * static_cast<double>(i), 1e-9);
    }
}

TEST(WatchdogRunRelaunch, MissingPidFileAfterTheStartDeadlineEndsTheRunAtOnce) {
    FakeWatchdogWorld world;
    world.startApp(100, 20.0, /*clean=*/false);
    world.onRelaunch = [&] {
        world.after(1.0, [&] { world.removePidFileNow(); }); // recovery of the new instance, which then dies
        return true;
    };
    EXPECT_EQ(runIn(world), StandDown::noPidFile);
    EXPECT_THAT(world.texts(), ElementsAre(started, unclean(100), noNewPidFile, noPidFile));
    EXPECT_NEAR(world.logs.back().t, 50.2, 1e-9);
}

TEST(WatchdogRunRelaunch, UnreadablePidFileAfterTheExitCountsAsUnclean) {
    FakeWatchdogWorld world;
    world.startApp(100, 5.0, /*clean=*/false);
    world.at(5.0, [&] { world.writeGarbagePidFile(); });
    world.onRelaunch = [] { return false; };
    EXPECT_EQ(runIn(world), StandDown::relaunchFailed);
    EXPECT_THAT(world.texts(), ElementsAre(started, unreadable, unclean(100), relaunchFailed));
}

TEST(WatchdogRunRelaunch, FollowsASecondInstanceThatTookOverWithoutRelaunching) {
    FakeWatchdogWorld world;
    world.startApp(100, 10.0, /*clean=*/false);
    world.at(5.0, [&] { world.startApp(200, 15.0, /*clean=*/true); });
    EXPECT_EQ(runIn(world), StandDown::exitedCleanly);
    EXPECT_THAT(world.texts(), ElementsAre(started, cleanExit));
    EXPECT_THAT(world.relaunches, IsEmpty());
    ASSERT_EQ(world.waits.size(), 2u);
    EXPECT_EQ(world.waits[1].second, 200);
    EXPECT_NEAR(world.waits[1].first, 10.2, 1e-9);
}

TEST(WatchdogRunCrashLoop, RelaunchesWithinTheLimitThenStandsDown) {
    struct Case {
        const char* name;
        std::vector<double> historyAgo; // seconds before the first exit
        std::size_t relaunches;
    };
    const Case cases[] = {
        {"no history", {}, 3},
        {"two recent relaunches", {20.0, 10.0}, 1},
        {"entries aged out at exactly 300 s", {301.0, 300.0}, 3},
        {"a future entry counts as now", {-50.0, 10.0}, 1},
        {"three recent relaunches", {30.0, 20.0, 10.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWatchdogWorld world;
        std::vector<RelaunchTime> history;
        for (double ago : c.historyAgo) {
            history.emplace_back(world.wallAt(-ago));
        }
        world.setHistory(history);
        world.writePidFile(100);
        std::int32_t next = 200;
        world.onRelaunch = [&] {
            world.startApp(next++, 1.0, /*clean=*/false); // dies again a second later
            return true;
        };
        EXPECT_EQ(runIn(world), StandDown::crashLoop);
        EXPECT_EQ(world.relaunches.size(), c.relaunches);
        EXPECT_EQ(world.saves.size(), c.relaunches);
        EXPECT_EQ(world.texts().back(), crashLoop);
        if (!world.saves.empty()) {
            EXPECT_EQ(world.saves.back().size(), 3u);
        }
    }
}

TEST(WatchdogRunStart, PidFileFromBeforeBootIsRemovedOnlyWhenEveryConditionHolds) {
    using namespace std::chrono;
    enum class Record { dead, live, garbage };
    struct Case {
        const char* name;
        Record record;
        bool bootKnown;
        bool bootBelowOne;
        bool modifiedKnown;
        double modifiedMinusBoot;
        bool expectCleared;
    };
    const Case cases[] = {
        {"dead instance, written before boot", Record::dead, true, false, true, -1.0, true},
        {"written a fraction before boot", Record::dead, true, false, true, -0.001, true},
        {"written exactly at boot", Record::dead, true, false, true, 0.0, false},
        {"live instance", Record::live, true, false, true, -1.0, false},
        {"unparsable file", Record::garbage, true, false, true, -1.0, false},
        {"boot time unknown", Record::dead, false, false, true, -1.0, false},
        {"boot time below one second", Record::dead, true, true, true, -1.0, false},
        {"modification date unknown", Record::dead, true, false, false, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWatchdogWorld world;
        const auto boot = c.bootBelowOne ? system_clock::time_point(milliseconds(500)) : world.wallAt(-3600.0);
        world.setBootTime(c.bootKnown ? std::optional(boot) : std::nullopt);
        if (c.record == Record::garbage) {
            world.writeGarbagePidFile();
        } else {
            world.writePidFile(100);
        }
        if (c.record == Record::live) {
            world.spawn(100, 1.0);
        }
        world.setPidFileModified(c.modifiedKnown ? std::optional(boot + duration_cast<system_clock::duration>(
                                                                            duration<double>(c.modifiedMinusBoot)))
                                                 : std::nullopt);
        world.onRelaunch = [] { return false; };
        const StandDown result = runIn(world);
        EXPECT_EQ(result == StandDown::predatesBoot, c.expectCleared);
        EXPECT_EQ(!world.pidFilePresent(), c.expectCleared);
        if (c.expectCleared) {
            EXPECT_THAT(world.texts(), ElementsAre(started, predatesBoot));
            EXPECT_THAT(world.relaunches, IsEmpty());
        }
    }
}

} // namespace
} // namespace tavrin
