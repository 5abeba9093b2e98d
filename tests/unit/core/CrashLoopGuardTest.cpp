/*
 * Checks the sliding-window limit on relaunches. permitRelaunch() drops entries that have aged
 * out, pulls future ones back to now, and then permits and records the new relaunch if fewer than
 * the maximum remain. Tests write times as second offsets from a fixed base and compare the
 * resulting history in whole milliseconds.
 */
#include "core/CrashLoopGuard.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

// A realistic magnitude: near 1.8e9 a double resolves about 0.24 microseconds, which is why
// offsets() rounds.
const RelaunchTime base{std::chrono::duration<double>(1'800'000'000.0)};

RelaunchTime at(double seconds) {
    return base + std::chrono::duration<double>(seconds);
}

// Offsets from base in whole milliseconds, so that sums near 1.8e9 s compare without rounding noise.
std::vector<long long> offsets(const CrashLoopGuard& guard) {
    std::vector<long long> out;
    for (auto t : guard.history()) {
        out.push_back(std::llround((t - base).count() * 1000));
    }
    return out;
}

std::vector<long long> millis(const std::vector<double>& seconds) {
    std::vector<long long> out;
    for (double s : seconds) {
        out.push_back(std::llround(s * 1000));
    }
    return out;
}

// One call on a seeded history; `after` includes the new entry when the call is permitted.
struct GuardCase {
    const char* name;
    int maxRelaunches;
    std::vector<double> history; // seconds relative to base
    double now;
    bool permitted;
    std::vector<double> after;
};

TEST(CoreCrashLoopGuard, PermitTable) {
    // The window is 300 s throughout. In the first case -400 is pruned, two entries remain under
    // the limit of 3, and 0 is appended.
    const GuardCase cases[] = {
        {"old entry pruned, two remain", 3, {-400, -299, -10}, 0, true, {-299, -10, 0}},
        {"exactly window old is dropped", 1, {-300}, 0, true, {0}},
        {"just inside the window stays", 1, {-299.999}, 0, false, {-299.999}},
        {"three recent refuse, list kept", 3, {-30, -20, -10}, 0, false, {-30, -20, -10}},
        {"refusal still prunes", 3, {-301, -30, -20, -10}, 0, false, {-30, -20, -10}},
        {"future entry counts as now", 1, {50}, 0, false, {0}},
        {"future entries clamped in order", 3, {50, 20}, 0, true, {0, 0, 0}},
        {"zero limit never permits", 0, {}, 0, false, {}},
        {"negative limit never permits", -1, {}, 0, false, {}},
        {"empty history permits", 3, {}, 0, true, {0}},
    };
    for (const auto& c : cases) {
        std::vector<RelaunchTime> history;
        for (double s : c.history) {
            history.push_back(at(s));
        }
        CrashLoopGuard guard(c.maxRelaunches, 300, history);
        EXPECT_EQ(guard.permitRelaunch(at(c.now)), c.permitted) << c.name;
        // A refused attempt is not recorded, so repeated attempts do not prolong the refusal.
        EXPECT_EQ(offsets(guard), millis(c.after)) << c.name;
    }
}

TEST(CoreCrashLoopGuard, SlidingWindowAcrossCalls) {
    CrashLoopGuard guard(CrashLoopGuard::watchdogMaxRelaunches, CrashLoopGuard::watchdogWindowSeconds, {});
    EXPECT_TRUE(guard.permitRelaunch(at(0)));
    EXPECT_TRUE(guard.permitRelaunch(at(10)));
    EXPECT_TRUE(guard.permitRelaunch(at(20)));
    EXPECT_FALSE(guard.permitRelaunch(at(30)));
    EXPECT_EQ(offsets(guard), millis({0, 10, 20}));
    // At 300 s the entry from 0 is exactly one window old and goes; 10 and 20 leave one place
    // free.
    EXPECT_TRUE(guard.permitRelaunch(at(300))) << "the entry from 0 s has aged out";
    EXPECT_EQ(offsets(guard), millis({10, 20, 300}));
    EXPECT_EQ(guard.maxRelaunches(), 3);
    EXPECT_EQ(guard.window(), 300.0);
}

TEST(CoreCrashLoopGuard, AcceptsSystemClockTimes) {
    CrashLoopGuard guard(3, 300, {});
    const auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(guard.permitRelaunch(now));
    EXPECT_TRUE(guard.permitRelaunch(now + std::chrono::seconds(1)));
    EXPECT_EQ(guard.history().size(), 2u);
}

} // namespace
} // namespace tavrin
