/*
 * Checks how a battery percentage and the on-battery answer are derived from a list of power
 * sources, and how long a change observer stays connected. The reader tests fill a
 * FakePowerSources and compare one return value, mostly from tables whose rows name the input. The
 * percentage comes from the list, the on-battery answer from the providing type, so either can be
 * known without the other. The observer tests fire the fake's change() before and after the
 * observer is destroyed.
 */
#include "Tavrin/power/PowerSourceReaders.h"
#include "Tavrin/power/PowerSourceObserver.h"
#include "unit/power/PowerFakes.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::FakePowerSources;
using Description = PowerSources::Description;
using Entry = PowerSources::Entry;

// Takes both capacities as the general value type, so a case can pass text or a real number where
// the reader wants an integer.
Description battery(PowerSources::Value current, PowerSources::Value max) {
    return {{"Type", std::string("InternalBattery")}, {"Current Capacity", current}, {"Max Capacity", max}};
}

// A source qualifies when its type is the text "InternalBattery", both capacities are integers,
// the maximum is above 0 and the calculation does not overflow. The first one that qualifies
// decides, and a bad entry never ends the search.
TEST(PowerSourceReaders, BatteryPercentFromTheFirstQualifyingSource) {
    const Description ups{
        {"Type", std::string("UPS")}, {"Current Capacity", std::int64_t{10}}, {"Max Capacity", std::int64_t{100}}};
    struct Case {
        const char* name;
        std::optional<std::vector<Entry>> sources;
        std::optional<int> expected;
    };
    // The percentage is current * 100 / max without its fraction: 5123 of 6000 is 85.38 and gives
    // 85, 40 of 50 gives 80. INT64_MAX times 100 does not fit in 64 bits, so that battery is
    // skipped like a malformed one.
    const Case cases[] = {
        {"percent units", std::vector<Entry>{battery(std::int64_t{57}, std::int64_t{100})}, 57},
        {"raw units truncate", std::vector<Entry>{battery(std::int64_t{5123}, std::int64_t{6000})}, 85},
        {"second source when first is not the battery",
         std::vector<Entry>{ups, battery(std::int64_t{40}, std::int64_t{50})}, 80},
        {"no information", std::nullopt, std::nullopt},
        {"no sources", std::vector<Entry>{}, std::nullopt},
        {"max 0", std::vector<Entry>{battery(std::int64_t{50}, std::int64_t{0})}, std::nullopt},
        {"max negative", std::vector<Entry>{battery(std::int64_t{50}, std::int64_t{-5})}, std::nullopt},
        {"max missing",
         std::vector<Entry>{
             Description{{"Type", std::string("InternalBattery")}, {"Current Capacity", std::int64_t{50}}}},
         std::nullopt},
        {"current as text", std::vector<Entry>{battery(std::string("50"), std::int64_t{100})}, std::nullopt},
        {"current as real", std::vector<Entry>{battery(50.5, std::int64_t{100})}, std::nullopt},
        {"type not text",
         std::vector<Entry>{
             Description{{"Type", true}, {"Current Capacity", std::int64_t{50}}, {"Max Capacity", std::int64_t{100}}}},
         std::nullopt},
        {"type missing",
         std::vector<Entry>{Description{{"Current Capacity", std::int64_t{50}}, {"Max Capacity", std::int64_t{100}}}},
         std::nullopt},
        {"description not a dictionary, then a battery",
         std::vector<Entry>{std::nullopt, battery(std::int64_t{33}, std::int64_t{100})}, 33},
        {"malformed battery skipped for the next one",
         std::vector<Entry>{battery(std::int64_t{50}, std::int64_t{0}), battery(std::int64_t{12}, std::int64_t{100})},
         12},
        {"overflowing capacity skipped", std::vector<Entry>{battery(std::int64_t{INT64_MAX}, std::int64_t{100})},
         std::nullopt},
    };
    for (const Case& c : cases) {
        FakePowerSources sources;
        sources.list = c.sources;
        EXPECT_EQ(readBatteryPercent(sources), c.expected) << c.name;
    }
}

// The match is exact and case sensitive: "battery power" and a UPS both count as not on battery,
// and so does an unknown type.
TEST(PowerSourceReaders, OnBatteryExactlyWhenBatteryPowerProvides) {
    const std::pair<std::optional<std::string>, bool> cases[] = {{"Battery Power", true},
                                                                 {"AC Power", false},
                                                                 {"UPS Power", false},
                                                                 {"battery power", false},
                                                                 {std::nullopt, false}};
    for (const auto& [type, expected] : cases) {
        FakePowerSources sources;
        sources.providing = type;
        EXPECT_EQ(isOnBatteryPower(sources), expected) << type.value_or("(none)");
    }
}

TEST(PowerSourceReaders, DesktopWithoutBattery) {
    FakePowerSources sources;
    sources.list = std::vector<Entry>{};
    sources.providing = "AC Power";
    EXPECT_EQ(readBatteryPercent(sources), std::nullopt);
    EXPECT_FALSE(isOnBatteryPower(sources));
}

TEST(PowerSourceObserver, ReportsChangesUntilDestroyed) {
    FakePowerSources sources;
    int changes = 0;
    auto observer = PowerSourceObserver::create(sources, [&] { ++changes; });
    ASSERT_NE(observer, nullptr);
    sources.change();
    sources.change();
    EXPECT_EQ(changes, 2);
    observer.reset();
    // Destroying the observer must also drop its registration with the port. The fake consults
    // this same flag before it calls the handler, so the unchanged count below follows from it.
    EXPECT_FALSE(*sources.observed);
    sources.change();
    EXPECT_EQ(changes, 2);
}

// A port that hands back no registration makes create() return null, so callers have to check the
// pointer before relying on notifications.
TEST(PowerSourceObserver, NoNotificationSourceMeansNoObserver) {
    FakePowerSources sources;
    sources.canObserve = false;
    EXPECT_EQ(PowerSourceObserver::create(sources, [] {}), nullptr);
}

} // namespace
} // namespace tavrin
