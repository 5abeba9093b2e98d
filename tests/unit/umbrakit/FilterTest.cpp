#include "UmbraKit/sensing/AngleSampleFilter.h"
#include "UmbraKit/sensing/OptionGateFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace umbra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Feeds a sequence and returns what came out (NaN for a rejection).
std::vector<double> feed(AngleSampleFilter& f, const std::vector<double>& in) {
    std::vector<double> out;
    for (double a : in) {
        out.push_back(f.accept(a).value_or(nan));
    }
    return out;
}

void expectSeq(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "sample " << i << " should be rejected, got " << got[i];
        } else {
            EXPECT_EQ(got[i], want[i]) << "sample " << i;
        }
    }
}

TEST(AngleSampleFilter, Sequences) {
    struct Case {
        const char* name;
        std::vector<double> in;
        std::vector<double> out;
    };
    const std::vector<Case> cases = {
        {"range ends are accepted", {0.0, 30.0, 0.0}, {0.0, 30.0, 0.0}},
        {"upper end", {330.0, 360.0}, {330.0, 360.0}},
        {"first value is taken whatever it is", {300.0}, {300.0}},
        {"impossible values leave state untouched",
         {100.0, -0.5, 360.5, nan, inf, -inf, 101.0},
         {100.0, nan, nan, nan, nan, nan, 101.0}},
        // Rejected values are not remembered as pending either: 165 after them is still a lone jump.
        {"impossible values are not pending", {100.0, 361.0, 165.0, 170.0}, {100.0, nan, nan, 170.0}},
        {"confirmed jump becomes the reference",
         {100.0, 165.0, 170.0, 175.0, 120.0},
         {100.0, nan, 170.0, 175.0, 120.0}},
        {"acceptance clears pending", {100.0, 165.0, 102.0, 166.0}, {100.0, nan, 102.0, nan}},
        {"exactly the max jump is accepted", {100.0, 160.0, 100.0}, {100.0, 160.0, 100.0}},
        {"a degree more waits for a second look", {100.0, 161.0, 100.0}, {100.0, nan, 100.0}},
        {"a second unconfirmed jump replaces pending", {100.0, 165.0, 230.0, 235.0}, {100.0, nan, nan, 235.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AngleSampleFilter f;
        expectSeq(feed(f, c.in), c.out);
    }
}

TEST(AngleSampleFilter, SettableRangeAndJump) {
    AngleSampleFilter f;
    f.validRange = {10.0, 20.0};
    f.maxJumpPerSample = 2.0;
    expectSeq(feed(f, {9.0, 10.0, 13.0, 12.0, 20.5}), {nan, 10.0, nan, 12.0, nan});
}

// One key sample: held (true) or released (false), at a time.
struct Key {
    bool held;
    double t;
};

std::vector<bool> run(OptionGateFilter& f, const std::vector<Key>& keys) {
    std::vector<bool> out;
    for (const auto& k : keys) {
        const bool open = f.update(k.held, k.t);
        EXPECT_EQ(open, f.trusted());
        out.push_back(open);
    }
    return out;
}

std::vector<Key> repeat(bool held, int n, double t0 = 0.0, double step = 1.0 / 30) {
    std::vector<Key> v;
    for (int i = 0; i < n; ++i) {
        v.push_back({held, t0 + i * step});
    }
    return v;
}

TEST(OptionGateFilter, OpensOnlyAfterACleanRelease) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::vector<bool> open;
    };
    const std::vector<Case> cases = {
        {"held from the start never opens", repeat(true, 10), std::vector<bool>(10, false)},
        {"up, up, held x3",
         {{false, 0}, {false, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}},
         {false, false, false, false, true, true}},
        {"one up is not a clean release",
         {{false, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 4}},
         {false, false, false, false, false}},
        {"release closes at once",
         {{false, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 0}, {false, 0}},
         {false, false, false, false, true, false}},
        {"an interrupted hold restarts the count",
         {{false, 0}, {false, 0}, {true, 0}, {true, 0}, {false, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 0}},
         {false, false, false, false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionGateFilter f;
        EXPECT_EQ(run(f, c.keys), c.open);
    }
}

TEST(OptionGateFilter, LongHoldLatchesUntilTwentyReleasedSamples) {
    OptionGateFilter f;
    run(f, {{false, 9.8}, {false, 9.9}, {true, 9.95}, {true, 9.97}});
    EXPECT_TRUE(f.update(true, 10.0)); // opens at 10.0
    EXPECT_TRUE(f.update(true, 17.9));
    EXPECT_FALSE(f.update(true, 18.0)); // 8 s: latched
    EXPECT_FALSE(f.update(true, 18.1));
    for (int i = 0; i < 19; ++i) {
        f.update(false, 19.0 + i);
    }
    EXPECT_EQ(run(f, repeat(true, 3, 40.0)), (std::vector<bool>{false, false, false})) << "19 ups keep the latch";
    for (int i = 0; i < 19; ++i) {
        f.update(false, 50.0 + i);
    }
    f.update(false, 70.0); // the 20th
    EXPECT_EQ(run(f, repeat(true, 3, 71.0)), (std::vector<bool>{false, false, true}));
}

TEST(OptionGateFilter, ResetKeepsTheLatchButNeedsANewCleanRelease) {
    // Latched, then reset: still 20 ups needed.
    OptionGateFilter latched;
    run(latched, {{false, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 1}, {true, 9.5}});
    EXPECT_FALSE(latched.trusted());
    latched.reset();
    run(latched, repeat(false, 19, 10.0));
    EXPECT_EQ(run(latched, repeat(true, 3, 11.0)), (std::vector<bool>{false, false, false}));
    run(latched, repeat(false, 20, 12.0));
    EXPECT_EQ(run(latched, repeat(true, 3, 13.0)), (std::vector<bool>{false, false, true}));

    // Open, then reset: closed, and a hold alone cannot reopen it.
    OptionGateFilter open;
    run(open, {{false, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 0}});
    ASSERT_TRUE(open.trusted());
    open.reset();
    EXPECT_FALSE(open.trusted());
    EXPECT_EQ(run(open, repeat(true, 4, 1.0)), (std::vector<bool>(4, false)));
    EXPECT_EQ(run(open, {{false, 2}, {false, 2}, {true, 2}, {true, 2}, {true, 2}}),
              (std::vector<bool>{false, false, false, false, true}));
}

TEST(OptionGateFilter, CleanReleaseIsUsedUpByOnePress) {
    OptionGateFilter f;
    run(f, {{false, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 0}});
    ASSERT_TRUE(f.trusted());
    // A single up sample between presses is no clean release.
    EXPECT_EQ(run(f, {{false, 1}, {true, 1}, {true, 1}, {true, 1}, {true, 1}}),
              (std::vector<bool>{false, false, false, false, false}));
}

} // namespace
} // namespace umbra
