#include "platform/linux/SysfsThermalState.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// A fake /sys/class/thermal: zones with a temperature and (type, temperature) trip points, as text.
struct FakeThermalTree {
    TempDir dir;
    testing::VirtualTime time;
    std::vector<std::string> logs;
    SysfsThermalState thermal{dir.path(), time, [this](const std::string& line) { logs.push_back(line); }};

    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    void zone(int n, const std::string& temp, const std::vector<std::pair<std::string, std::string>>& trips) {
        const auto z = dir.path() / ("thermal_zone" + std::to_string(n));
        std::filesystem::create_directories(z);
        write(z / "temp", temp);
        for (std::size_t k = 0; k < trips.size(); ++k) {
            write(z / ("trip_point_" + std::to_string(k) + "_type"), trips[k].first);
            write(z / ("trip_point_" + std::to_string(k) + "_temp"), trips[k].second);
        }
    }
    void temp(int n, const std::string& value) {
        write(dir.path() / ("thermal_zone" + std::to_string(n)) / "temp", value);
    }
};

const std::vector<std::pair<std::string, std::string>> laptopTrips = {
    {"active", "60000"}, {"passive", "90000"}, {"critical", "105000"}};

TEST(SysfsThermalState, ZonesAgainstTheirTripPoints) {
    struct Case {
        const char* name;
        std::string temp;
        std::vector<std::pair<std::string, std::string>> trips;
        ThermalPressure expected;
    };
    const Case cases[] = {
        {"cool", "45000", laptopTrips, ThermalPressure::nominal},
        {"above the fan trip only", "79999", laptopTrips, ThermalPressure::nominal},
        {"within 10 degrees of passive", "80000", laptopTrips, ThermalPressure::fair},
        {"at passive", "90000", laptopTrips, ThermalPressure::serious},
        {"at critical", "105000", laptopTrips, ThermalPressure::critical},
        {"hot counts as passive", "95000", {{"hot", "95000"}, {"critical", "110000"}}, ThermalPressure::serious},
        {"critical only: serious 10 below it", "95000", {{"critical", "105000"}}, ThermalPressure::serious},
        {"unset trip point is skipped", "50000", {{"passive", "0"}, {"critical", "60000"}}, ThermalPressure::serious},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeThermalTree tree;
        tree.zone(0, c.temp, c.trips);
        EXPECT_EQ(tree.thermal.current(), c.expected);
        EXPECT_TRUE(tree.logs.empty());
    }
}

TEST(SysfsThermalState, HottestUsableZoneWinsAndBadZonesAreIgnoredWithOneLine) {
    FakeThermalTree tree;
    tree.zone(0, "85000", laptopTrips);                                  // fair
    tree.zone(1, "120000", {{"active", "50000"}});                       // no trip points that matter
    tree.zone(2, "warm", laptopTrips);                                   // not a number
    tree.zone(3, "200000", {{"passive", "lots"}, {"critical", "1000"}}); // a trip that is not a number
    EXPECT_EQ(tree.thermal.current(), ThermalPressure::fair);
    EXPECT_EQ(tree.thermal.current(), ThermalPressure::fair);
    EXPECT_THAT(tree.logs, ElementsAre("thermal: thermal_zone1 has no passive or critical trip points; ignored",
                                       "thermal: thermal_zone2 has values that are not numbers; ignored",
                                       "thermal: thermal_zone3 has values that are not numbers; ignored"));
}

TEST(SysfsThermalState, NoZonesOrNoTreeReadsNominal) {
    FakeThermalTree tree;
    EXPECT_EQ(tree.thermal.current(), ThermalPressure::nominal);
    SysfsThermalState missing(tree.dir / "absent", tree.time, nullptr);
    EXPECT_EQ(missing.current(), ThermalPressure::nominal);
}

TEST(SysfsThermalState, PollsSlowlyOnlyWhileObserved) {
    FakeThermalTree tree;
    tree.zone(0, "45000", laptopTrips);
    EXPECT_EQ(tree.time.pendingTimers(), 0u);
    std::vector<ThermalPressure> seen;
    auto registration = tree.thermal.observeChanges([&](ThermalPressure p) { seen.push_back(p); });
    EXPECT_EQ(tree.time.pendingTimers(), 1u);

    tree.temp(0, "91000");
    tree.time.advance(SysfsThermalState::kPollInterval - std::chrono::seconds(1));
    EXPECT_TRUE(seen.empty());
    tree.time.advance(std::chrono::seconds(1));
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::serious));
    tree.time.advance(SysfsThermalState::kPollInterval * 3); // unchanged: not reported again
    tree.temp(0, "106000");
    tree.time.advance(SysfsThermalState::kPollInterval);
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::serious, ThermalPressure::critical));

    registration.reset();
    EXPECT_EQ(tree.time.pendingTimers(), 0u);
    tree.temp(0, "45000");
    tree.time.advance(SysfsThermalState::kPollInterval * 2);
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
} // namespace tavrin
