/*
 * Checks the functions that turn typed lease terms into values and values back into text. The
 * parsers return either a value or a refusal sentence that quotes the input, and the tables pin
 * both down word for word. The remaining tests cover picking the next occurrence of a time of day,
 * with the present moment passed in, and the rounding of spans shown to people.
 */
#include "Tavrin/leases/LeaseTerms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace LT = LeaseTerms;

// Units must run from large to small, each at most once: "1d2h3m4s" is 86400 + 7200 + 180 + 4 =
// 93784 s, while "30m1h" and "1h1h" are refused. Seven days exactly is allowed and one second more
// is not. Twelve digits are still read as a number and found too long; thirteen are no longer read
// as a duration.
TEST(LeaseTermsTest, DurationsReadAsWrittenAndAbsurdOnesAreRefused) {
    const struct {
        const char* text;
        long long seconds; // 0: refused
        const char* refusal;
    } cases[] = {
        {"90m", 5400, ""},
        {"2h", 7200, ""},
        {"1h30m", 5400, ""},
        {"3s", 3, ""},
        {"1d2h3m4s", 93784, ""},
        {"7d", 604800, ""},
        {"2H", 7200, ""},
        {"0m", 0, "a duration must be longer than zero: \"0m\""},
        {"0h0m", 0, "a duration must be longer than zero: \"0h0m\""},
        {"-5m", 0, "a duration cannot be negative: \"-5m\""},
        {"7d1s", 0, "\"7d1s\" is longer than the 7 days a lease may last"},
        {"999999999999h", 0, "\"999999999999h\" is longer than the 7 days a lease may last"},
        {"9999999999999h", 0, "\"9999999999999h\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"90", 0, "\"90\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"30m1h", 0, "\"30m1h\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"1h1h", 0, "\"1h1h\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"m", 0, "\"m\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"1.5h", 0, "\"1.5h\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"1 h", 0, "\"1 h\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"soon", 0, "\"soon\" is not a duration (write it like 90m, 2h or 1h30m)"},
        {"", 0, "no duration given (write it like 90m, 2h or 1h30m)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = LT::parseDuration(c.text);
        // Zero seconds marks a refused row. That cannot hide a valid one, since a zero duration is
        // itself refused.
        if (c.seconds > 0) {
            ASSERT_TRUE(parsed.value);
            EXPECT_EQ(parsed.value->count(), c.seconds);
            EXPECT_EQ(parsed.refusal, "");
        } else {
            EXPECT_FALSE(parsed.value);
            EXPECT_EQ(parsed.refusal, c.refusal);
        }
    }
}

TEST(LeaseTermsTest, RefusalsStayOnOneShortLine) {
    const std::string longText(200, '7');
    // The refusal quotes what was typed, so both the line break and the 200 digits have to be
    // dealt with before the text is shown.
    const auto parsed = LT::parseDuration(std::string("x\n") + longText);
    EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos);
    EXPECT_LT(parsed.refusal.size(), 120u);
}

TEST(LeaseTermsTest, ClockTimesAndProcessIds) {
    const struct {
        const char* text;
        bool ok;
        int hour, minute, second;
    } times[] = {
        {"18:30", true, 18, 30, 0},     {"6:05", true, 6, 5, 0},   {"00:00", true, 0, 0, 0},
        {"23:59:59", true, 23, 59, 59}, {"24:00", false, 0, 0, 0}, {"18:60", false, 0, 0, 0},
        {"18:3", false, 0, 0, 0},       {"18", false, 0, 0, 0},    {"6pm", false, 0, 0, 0},
        {"18:30:", false, 0, 0, 0},     {"", false, 0, 0, 0},      {"123:00", false, 0, 0, 0},
    };
    // The hour may have one digit but the minutes need two: "6:05" is read and "18:3" is not.
    // Empty input gets the same sentence with empty quotes, unlike an empty duration, which has
    // its own.
    for (const auto& c : times) {
        SCOPED_TRACE(c.text);
        const auto parsed = LT::parseClockTime(c.text);
        ASSERT_EQ(parsed.value.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(parsed.value->hour, c.hour);
            EXPECT_EQ(parsed.value->minute, c.minute);
            EXPECT_EQ(parsed.value->second, c.second);
        } else {
            EXPECT_EQ(parsed.refusal,
                      "\"" + std::string(c.text) + "\" is not a time of day (write it like 18:30, 24-hour)");
        }
    }

    EXPECT_EQ(LT::parsePid("4242").value, 4242);
    EXPECT_EQ(LT::parsePid("0").refusal, "0 is not a process id");
    // 4294967296 is 2 to the power 32 and would wrap to 0 in a 32-bit integer, so it has to be
    // refused as out of range. Leading spaces are not skipped.
    for (const char* bad : {"-1", "12a", "", " 12", "4294967296", "1e3"}) {
        SCOPED_TRACE(bad);
        const auto parsed = LT::parsePid(bad);
        EXPECT_FALSE(parsed.value);
        EXPECT_EQ(parsed.refusal, "\"" + std::string(bad) + "\" is not a process id");
    }
}

TEST(LeaseTermsTest, NextOccurrenceIsLaterTodayElseTomorrow) {
    // 2027-01-15 08:00:00 UTC; the test runs with TZ=UTC.
    const auto now = std::chrono::system_clock::time_point{1'800'000'000s} - 1'800'000'000s % 86400s + 8h;
    EXPECT_EQ(LT::nextOccurrence({18, 30, 0}, now), now + 10h + 30min);
    EXPECT_EQ(LT::nextOccurrence({8, 0, 0}, now), now + 24h); // now itself is not "later"
    EXPECT_EQ(LT::nextOccurrence({7, 59, 0}, now), now + 23h + 59min);
    EXPECT_EQ(LT::formatLocalTime(now + 10h + 30min), "18:30");
}

TEST(LeaseTermsTest, SpansForPeopleAndWhatIsLeft) {
    EXPECT_EQ(LT::formatSpan(2s), "2 s");
    EXPECT_EQ(LT::formatSpan(65s), "1 min 5 s");
    EXPECT_EQ(LT::formatSpan(12min), "12 min");
    EXPECT_EQ(LT::formatSpan(90min), "1 h 30 min");
    // From an hour up the seconds are dropped, so 2 h 20 s reads "2 h".
    EXPECT_EQ(LT::formatSpan(2h + 20s), "2 h");
    // What is left rounds up to the minute: 1:22:10 reads 1:23, as does 1:23 exactly. The lowest
    // text is 0:01, even for a lease already 5 s overdue.
    EXPECT_EQ(LT::formatRemaining(1h + 22min + 10s), "1:23");
    EXPECT_EQ(LT::formatRemaining(1h + 23min), "1:23");
    EXPECT_EQ(LT::formatRemaining(8h), "8:00");
    EXPECT_EQ(LT::formatRemaining(3s), "0:01");
    EXPECT_EQ(LT::formatRemaining(-5s), "0:01");
}

} // namespace
} // namespace tavrin
