#include "platform/linux/SysfsThermalState.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// The kernel's thermal notices as a test sends them: a listener stands while its registration lives.
struct FakeZoneEvents final : ThermalZoneEvents {
    struct Line {
        std::function<void(Notice)> onNotice; // kept after the registration ends, to send a late notice
        bool refuse = false;
        int listening = 0;
        bool delivering = false; // a notifier cannot be ended by what its own notice causes
    };
    std::shared_ptr<Line> line = std::make_shared<Line>();

    std::unique_ptr<Registration> listen(std::function<void(Notice)> onNotice, std::string& error) override {
        if (line->refuse) {
            error = "refused";
            return nullptr;
        }
        line->onNotice = std::move(onNotice);
        ++line->listening;
        struct Listening final : Registration {
            std::shared_ptr<Line> line;
            explicit Listening(std::shared_ptr<Line> l) : line(std::move(l)) {}
            ~Listening() override {
                --line->listening;
                EXPECT_FALSE(line->delivering) << "ended while delivering its own notice";
            }
        };
        return std::make_unique<Listening>(line);
    }
};

// A fake /sys/class/thermal: zones with a temperature and (type, temperature) trip points, as text. With events, the
// kernel's notices come from the test.
struct FakeThermalTree {
    explicit FakeThermalTree(bool withEvents = false) {
        std::unique_ptr<FakeZoneEvents> source;
        if (withEvents) {
            source = std::make_unique<FakeZoneEvents>();
            events = source->line;
        }
        thermal = std::make_unique<SysfsThermalState>(
            dir.path(), time, [this](const std::string& line) { logs.push_back(line); }, std::move(source));
    }

    TempDir dir;
    testing::VirtualTime time;
    std::vector<std::string> logs;
    std::shared_ptr<FakeZoneEvents::Line> events;
    std::unique_ptr<SysfsThermalState> thermal;

    // A notice from the kernel, handled on the main queue's next turn.
    void notice(ThermalZoneEvents::Notice notice = {}) {
        events->delivering = true;
        events->onNotice(std::move(notice));
        events->delivering = false;
        time.drain();
    }
    bool polling() const { return time.pendingTimers() != 0; }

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

const std::vector<std::pair<std::string, std::string>> criticalOnly = {{"critical", "105000"}};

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
        EXPECT_EQ(tree.thermal->current(), c.expected);
        EXPECT_TRUE(tree.logs.empty());
    }
}

TEST(SysfsThermalState, HottestUsableZoneWinsAndBadZonesAreIgnoredWithOneLine) {
    FakeThermalTree tree;
    tree.zone(0, "85000", laptopTrips);                                  // fair
    tree.zone(1, "120000", {{"active", "50000"}});                       // no trip points that matter
    tree.zone(2, "warm", laptopTrips);                                   // not a number
    tree.zone(3, "200000", {{"passive", "lots"}, {"critical", "1000"}}); // a trip that is not a number
    EXPECT_EQ(tree.thermal->current(), ThermalPressure::fair);
    EXPECT_EQ(tree.thermal->current(), ThermalPressure::fair);
    EXPECT_THAT(tree.logs, ElementsAre("thermal: thermal_zone1 has no passive or critical trip points; ignored",
                                       "thermal: thermal_zone2 has values that are not numbers; ignored",
                                       "thermal: thermal_zone3 has values that are not numbers; ignored"));
}

TEST(SysfsThermalState, NoZonesOrNoTreeReadsNominal) {
    FakeThermalTree tree;
    EXPECT_EQ(tree.thermal->current(), ThermalPressure::nominal);
    SysfsThermalState missing(tree.dir.path() / "absent", tree.time, nullptr);
    EXPECT_EQ(missing.current(), ThermalPressure::nominal);
}

TEST(SysfsThermalState, PollsSlowlyOnlyWhileObserved) {
    FakeThermalTree tree;
    tree.zone(0, "45000", laptopTrips);
    EXPECT_EQ(tree.time.pendingTimers(), 0u);
    std::vector<ThermalPressure> seen;
    auto registration = tree.thermal->observeChanges([&](ThermalPressure p) { seen.push_back(p); });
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

// Whether a poll runs while observed, from the zones at the start and whether the kernel's notices are heard.
TEST(SysfsThermalState, PollsOnlyWhereTheKernelsNoticesCannotSeeAChange) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> zones; // temp, trips
        bool refused;
        bool polls;
    };
    const Case cases[] = {
        {"no zones, notices heard", {}, false, false},
        {"no zones, notices refused", {}, true, true},
        {"cool at trip points", {{"45000", laptopTrips}}, false, false},
        {"cool at trip points, notices refused", {{"45000", laptopTrips}}, true, true},
        {"ignored zone only", {{"120000", {{"active", "50000"}}}}, false, false},
        {"cool, serious derived from critical", {{"45000", criticalOnly}}, false, true},
        {"one zone of two derives serious", {{"45000", laptopTrips}, {"30000", criticalOnly}}, false, true},
        {"fair: within 10 degrees of passive", {{"80000", laptopTrips}}, false, true},
        {"serious", {{"90000", laptopTrips}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeThermalTree tree(true);
        tree.events->refuse = c.refused;
        for (std::size_t n = 0; n < c.zones.size(); ++n) {
            tree.zone(static_cast<int>(n), c.zones[n].first, c.zones[n].second);
        }
        auto registration = tree.thermal->observeChanges([](ThermalPressure) {});
        EXPECT_EQ(tree.polling(), c.polls);
        EXPECT_EQ(tree.events->listening, c.refused ? 0 : 1);
        if (c.refused) {
            EXPECT_THAT(tree.logs, ElementsAre("thermal: no kernel thermal events (refused); polling every 30 s"));
        }
        registration.reset();
        EXPECT_FALSE(tree.polling());
        EXPECT_EQ(tree.events->listening, 0);
    }
}

TEST(SysfsThermalState, NoticesReadTheZonesAndThePollWatchesTheWayBackToNominal) {
    FakeThermalTree tree(true);
    tree.zone(0, "45000", laptopTrips);
    std::vector<ThermalPressure> seen;
    auto registration = tree.thermal->observeChanges([&](ThermalPressure p) { seen.push_back(p); });
    EXPECT_FALSE(tree.polling());

    tree.temp(0, "85000"); // fair: no trip point, so no notice and nothing seen
    tree.time.advance(SysfsThermalState::kPollInterval * 4);
    EXPECT_TRUE(seen.empty());
    tree.temp(0, "91000"); // the passive trip crossed on the way up
    tree.notice();
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::serious));
    EXPECT_TRUE(tree.polling());

    // Cooling through the trip's hysteresis may pass unannounced: the poll sees it.
    tree.temp(0, "86000");
    tree.time.advance(SysfsThermalState::kPollInterval);
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::serious, ThermalPressure::fair));
    EXPECT_TRUE(tree.polling());
    tree.temp(0, "60000");
    tree.time.advance(SysfsThermalState::kPollInterval);
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::serious, ThermalPressure::fair, ThermalPressure::nominal));
    EXPECT_FALSE(tree.polling());

    // A zone whose serious level is no trip point, announced as created, is polled for.
    tree.zone(1, "50000", criticalOnly);
    tree.notice();
    EXPECT_TRUE(tree.polling());
    tree.temp(1, "96000");
    tree.time.advance(SysfsThermalState::kPollInterval);
    EXPECT_THAT(seen.back(), ThermalPressure::serious);
    EXPECT_TRUE(tree.logs.empty());
}

TEST(SysfsThermalState, LostNoticesFallBackToPollingAndLateNoticesAreIgnored) {
    FakeThermalTree tree(true);
    tree.zone(0, "45000", laptopTrips);
    std::vector<ThermalPressure> seen;
    auto registration = tree.thermal->observeChanges([&](ThermalPressure p) { seen.push_back(p); });
    tree.notice({.lost = true, .reason = "socket gone"});
    EXPECT_EQ(tree.events->listening, 0);
    EXPECT_TRUE(tree.polling());
    EXPECT_THAT(tree.logs, ElementsAre("thermal: no kernel thermal events (socket gone); polling every 30 s"));
    tree.temp(0, "106000");
    tree.time.advance(SysfsThermalState::kPollInterval);
    EXPECT_THAT(seen, ElementsAre(ThermalPressure::critical));

    // Observed again: heard again, and a late notice of the first registration counts for nothing.
    const auto late = tree.events->onNotice;
    registration.reset();
    tree.temp(0, "45000");
    auto again = tree.thermal->observeChanges([&](ThermalPressure p) { seen.push_back(p); });
    EXPECT_EQ(tree.events->listening, 1);
    EXPECT_FALSE(tree.polling());
    late({.lost = true, .reason = "late"});
    tree.time.drain();
    EXPECT_EQ(tree.events->listening, 1);
    EXPECT_FALSE(tree.polling());
    EXPECT_EQ(tree.logs.size(), 1u);
}

TEST(SysfsThermalState, AHandlerMayEndItsObservationAtANotice) {
    FakeThermalTree tree(true);
    tree.zone(0, "45000", laptopTrips);
    std::unique_ptr<Registration> registration;
    int calls = 0;
    registration = tree.thermal->observeChanges([&](ThermalPressure) {
        ++calls;
        registration.reset(); // as the safety does when it disarms
    });
    tree.temp(0, "106000");
    tree.notice();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tree.events->listening, 0);
    EXPECT_FALSE(tree.polling());
}

} // namespace
} // namespace tavrin
