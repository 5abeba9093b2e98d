/*
 * Tests when the low battery safety disarms and when it merely re-applies the override. The
 * harness plays the arm controller: a test records a baseline look at the battery, then sends
 * power events, and the safety compares the new look with the one before. A disarm comes from
 * crossing the threshold on battery, from two unreadable charges in a row on battery, or from a
 * re-apply that fails twice. Hooks record the calls, log lines and notifications that the tests
 * check.
 */
#include "Tavrin/power/LowBatterySafety.h"
#include "unit/power/PowerFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::FakePowerSources;

struct Look {
    std::optional<int> percent; // none: the charge cannot be read
    bool onBattery;
};

// The arm controller around the safety: armed, with scripted re-apply and disarm results.
class Harness {
public:
    FakePowerSources sources;
    bool armed = true;
    bool safetyOn = true;
    std::int64_t storedThreshold = 0;
    // Results are used up in order, one for each re-apply; a retry therefore takes the second
    // entry.
    std::deque<bool> enableResults; // empty: succeed
    int enableCalls = 0;
    bool disarmSucceeds = true;
    int disarmCalls = 0;
    std::vector<std::string> logs;
    std::vector<int> lowBatteryNotifications; // the charge each one carried
    int precautionNotifications = 0;
    // Declared after the sources and the fields its hooks use, so these exist before it is built
    // and until it is gone.
    LowBatterySafety safety{
        sources, LowBatterySafety::Hooks{
                     .isArmed = [this] { return armed; },
                     .reapplyOverride =
                         [this] {
                             ++enableCalls;
                             if (enableResults.empty()) {
                                 return true;
                             }
                             const bool ok = enableResults.front();
                             enableResults.pop_front();
                             return ok;
                         },
                     .disarm =
                         [this] {
                             ++disarmCalls;
                             // The harness counts as disarmed even when the disarm reports
                             // failure, so later events in such a test would find nothing armed.
                             armed = false;
                             return disarmSucceeds;
                         },
                     .safetyEnabled = [this] { return safetyOn; },
                     .storedThreshold = [this] { return storedThreshold; },
                     .log = [this](const std::string& line) { logs.push_back(line); },
                     .notifyLowBatteryDisarm = [this](int percent) { lowBatteryNotifications.push_back(percent); },
                     .notifyBatteryTelemetryUnavailable = [this] { ++precautionNotifications; },
                 }};

    // Only sets what the next reading will return. The safety learns of it when arm() or event()
    // makes it look.
    void show(const Look& look) {
        if (look.percent) {
            sources.battery(*look.percent, look.onBattery);
        } else {
            sources.unreadableCharge(look.onBattery);
        }
    }
    // The look must be set before the baseline is recorded, because the baseline is read from the
    // sources at that moment.
    void arm(const Look& look) {
        show(look);
        safety.recordBatteryBaseline();
    }
    // Calls the safety directly instead of going through a change notice from the sources, so one
    // call is exactly one look.
    void event(const Look& look) {
        show(look);
        safety.reapplyAfterPowerEvent(LowBatterySafety::kPowerSourceChangeMessage);
    }
};

TEST(LowBatterySafety, EffectiveThreshold) {
    // A stored 0 means unset and gives the default of 20. Other values are held within 5 to 50: 3
    // and -7 become 5, 80 becomes 50.
    const std::pair<std::int64_t, int> cases[] = {{0, 20}, {3, 5}, {5, 5}, {30, 30}, {50, 50}, {80, 50}, {-7, 5}};
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(LowBatterySafety::effectiveThreshold(stored), expected) << stored;
    }
}

TEST(LowBatterySafety, CrossingRule) {
    struct Case {
        const char* name;
        bool safetyOn;
        std::int64_t stored;
        Look baseline;
        Look next;
        const char* disarmLine; // null: no disarm, the override is re-applied
    };
    // A disarm needs a look on battery at or below the threshold after one that was not. From 35%
    // to 20% crosses, since equal counts, and so does unplugging at 15%. Going from 15% to 14% on
    // battery does not, so a user can arm with a low charge and stay armed.
    const Case cases[] = {
        {"falls to the threshold on battery", true, 0, {35, true}, {20, true}, "low battery (20% <= 20%); disarming"},
        {"stays above the threshold", true, 0, {35, true}, {21, true}, nullptr},
        {"unplugged below the threshold", true, 0, {15, false}, {15, true}, "low battery (15% <= 20%); disarming"},
        {"armed below the threshold on battery", true, 0, {15, true}, {14, true}, nullptr},
        {"below the threshold on external power", true, 0, {35, true}, {10, false}, nullptr},
        {"safety off", false, 0, {35, true}, {5, true}, nullptr},
        {"stored 3 means 5", true, 3, {35, true}, {6, true}, nullptr},
        {"stored 3 means 5, reached", true, 3, {35, true}, {5, true}, "low battery (5% <= 5%); disarming"},
        {"stored 80 means 50", true, 80, {60, true}, {50, true}, "low battery (50% <= 50%); disarming"},
        {"stored 80 means 50, above", true, 80, {60, true}, {51, true}, nullptr},
        {"baseline charge unknown on AC, unplugged low",
         true,
         0,
         {std::nullopt, false},
         {12, true},
         "low battery (12% <= 20%); disarming"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.safetyOn = c.safetyOn;
        h.storedThreshold = c.stored;
        h.arm(c.baseline);
        h.event(c.next);
        // The two outcomes exclude each other: an event that disarms must not also re-apply the
        // override, which would set again what was just cleared.
        if (c.disarmLine) {
            EXPECT_EQ(h.disarmCalls, 1);
            EXPECT_EQ(h.enableCalls, 0);
            ASSERT_EQ(h.logs, std::vector<std::string>{c.disarmLine});
            EXPECT_EQ(h.lowBatteryNotifications, std::vector<int>{*c.next.percent});
        } else {
            EXPECT_EQ(h.disarmCalls, 0);
            EXPECT_EQ(h.enableCalls, 1);
            EXPECT_THAT(h.logs, ElementsAre("re-applied tavrin flag after power-source change"));
            EXPECT_TRUE(h.lowBatteryNotifications.empty());
        }
    }
}

TEST(LowBatterySafety, FiresAgainOnlyAfterTheChargeWasSeenAbove) {
    Harness h;
    h.arm({35, true});
    h.event({20, true});
    ASSERT_EQ(h.disarmCalls, 1);
    h.armed = true; // re-armed by the user at 20%
    // The new baseline is already at the threshold, so 18% is no crossing. The look at 25% makes
    // the fall to 19% one, which gives the second disarm.
    h.arm({20, true});
    h.event({18, true});
    EXPECT_EQ(h.disarmCalls, 1);
    h.event({25, true});
    h.event({19, true});
    EXPECT_EQ(h.disarmCalls, 2);
}

TEST(LowBatterySafety, FailedLowBatteryDisarmIsLoggedWithoutNotification) {
    Harness h;
    h.disarmSucceeds = false;
    h.arm({35, true});
    h.event({20, true});
    EXPECT_THAT(h.logs, ElementsAre("low battery (20% <= 20%); disarming",
                                    "low-battery disarm: flag clear still failing after retry; flag may persist"));
    // The notification would tell the user that the machine was disarmed, so it is held back when
    // the flag may still be set.
    EXPECT_TRUE(h.lowBatteryNotifications.empty());
    EXPECT_EQ(h.enableCalls, 0);
}

TEST(LowBatterySafety, UnreadableChargeTwiceOnBatteryDisarmsAsPrecaution) {
    Harness h;
    // The baseline already counts as the first missing sample, so a single event with no charge is
    // enough to reach two.
    h.arm({std::nullopt, true});
    EXPECT_EQ(h.safety.missingBatteryPercentSamples(), 1);
    h.event({std::nullopt, true});
    EXPECT_EQ(h.disarmCalls, 1);
    EXPECT_THAT(h.logs, ElementsAre("battery percentage unavailable twice while safety enabled; disarming"));
    EXPECT_EQ(h.precautionNotifications, 1);
    EXPECT_TRUE(h.lowBatteryNotifications.empty());
}

TEST(LowBatterySafety, UnreadableChargeOnceOrOffBatteryOnlyReapplies) {
    struct Case {
        const char* name;
        Look baseline;
        std::vector<Look> events;
    };
    // None of these reaches two in a row. With 40% in between, the count goes 1, 0, 1; a look on
    // external power also sets it back to 0, even when the charge is unreadable.
    const Case cases[] = {
        {"once after a readable baseline", {50, true}, {{std::nullopt, true}}},
        {"readable in between resets the count", {std::nullopt, true}, {{40, true}, {std::nullopt, true}}},
        {"unreadable on external power does not count", {std::nullopt, false}, {{std::nullopt, false}}},
        {"external power in between resets the count",
         {std::nullopt, true},
         {{std::nullopt, false}, {std::nullopt, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.arm(c.baseline);
        for (const Look& look : c.events) {
            h.event(look);
        }
        EXPECT_EQ(h.disarmCalls, 0);
        EXPECT_EQ(h.enableCalls, static_cast<int>(c.events.size()));
    }
}

TEST(LowBatterySafety, PrecautionNeedsTheSafety) {
    Harness h;
    h.safetyOn = false;
    h.arm({std::nullopt, true});
    h.event({std::nullopt, true});
    // Three unreadable looks on battery, counting the baseline, would be past the limit of two if
    // the safety were on; here both events just re-apply.
    h.event({std::nullopt, true});
    EXPECT_EQ(h.disarmCalls, 0);
    EXPECT_EQ(h.enableCalls, 2);
}

TEST(LowBatterySafety, KnownChargeIsKeptWhenAReadingFails) {
    Harness h;
    h.arm({60, true});
    // A failed reading leaves the last known charge in place rather than clearing it, while the
    // override is still re-applied.
    h.event({std::nullopt, true});
    EXPECT_EQ(h.safety.lastBatteryPercent(), 60);
    EXPECT_EQ(h.safety.lastOnBattery(), true);
    // The kept 60% is the previous look: a reading at the threshold now crosses.
    h.event({20, true});
    EXPECT_EQ(h.disarmCalls, 1);
}

TEST(LowBatterySafety, ReapplyRetriesOnceThenDisarms) {
    struct Case {
        std::deque<bool> results;
        int enableCalls;
        const char* line;
        bool disarms;
    };
    // Two attempts are the limit, and a first failure that the retry makes good leaves no log line
    // of its own. After two failures the safety disarms, so that the app does not show armed
    // without the override in force.
    const Case cases[] = {
        {{true}, 1, "re-applied tavrin flag after system wake", false},
        {{false, true}, 2, "re-applied tavrin flag after system wake", false},
        {{false, false}, 2, "power re-apply FAILED while armed; disarming to avoid false-armed", true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.enableResults = c.results;
        // At 80% on external power neither battery rule can apply, so a disarm here can come only
        // from the failed re-apply.
        h.arm({80, false});
        h.show({80, false});
        h.safety.reapplyAfterPowerEvent(LowBatterySafety::kWakeMessage);
        EXPECT_EQ(h.enableCalls, c.enableCalls);
        EXPECT_THAT(h.logs, ElementsAre(c.line));
        EXPECT_EQ(h.disarmCalls, c.disarms ? 1 : 0);
        EXPECT_TRUE(h.lowBatteryNotifications.empty());
        EXPECT_EQ(h.precautionNotifications, 0);
    }
}

TEST(LowBatterySafety, NothingIsDoneWhileDisarmed) {
    Harness h;
    h.arm({35, true});
    h.armed = false;
    // From 35% to 10% on battery would cross the threshold if armed. Being disarmed is checked
    // first, so not even the re-apply runs.
    h.event({10, true});
    EXPECT_EQ(h.enableCalls, 0);
    EXPECT_EQ(h.disarmCalls, 0);
    EXPECT_TRUE(h.logs.empty());
    EXPECT_TRUE(h.lowBatteryNotifications.empty());
}

} // namespace
} // namespace tavrin
