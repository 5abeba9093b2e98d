/*
 * Checks how relaunch times travel between memory, text and a file on disk. The format tests pin
 * down the text itself, one decimal number of seconds per line, and which lines the parser
 * accepts. The storage tests run the same text through save and load in a temporary folder, then
 * cover unreadable files, a failed write and loadCurrent, which also repairs the file. Tests that
 * read the diagnostic log first point the data home at a temporary folder.
 */
#include "core/RelaunchHistoryStore.h"
#include "core/AppSupport.h"
#include "core/DiagnosticLog.h"

#include "unit/core/CoreTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::TempDir;

RelaunchTime seconds(double s) {
    return RelaunchTime{std::chrono::duration<double>(s)};
}

// Unwraps the time points to plain seconds, so that a failed comparison prints numbers.
std::vector<double> values(const std::vector<RelaunchTime>& history) {
    std::vector<double> out;
    for (auto t : history) {
        out.push_back(t.time_since_epoch().count());
    }
    return out;
}

// Whole numbers keep a ".0", and large ones stay in fixed notation: 1e15 is written with all its
// digits, not as an exponent.
TEST(CoreRelaunchHistoryFormat, ShortestFixedTextWithFraction) {
    const std::pair<double, const char*> cases[] = {
        {1800000000.0, "1800000000.0"},
        {1800000000.5, "1800000000.5"},
        {1766266958.123, "1766266958.123"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-5.0, "-5.0"},
        {1e15, "1000000000000000.0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(RelaunchHistoryStore::formatSeconds(value), text);
    }
}

TEST(CoreRelaunchHistoryFormat, EveryValueReadsBackExactly) {
    // Present-day times with sub-microsecond fractions, including neighbouring doubles.
    std::vector<RelaunchTime> history;
    // Near 1.77e9 neighbouring doubles lie about 0.00000024 s apart, so text cut to microseconds
    // would merge the first two values. nextafter steps towards 2e9, giving the next larger
    // double.
    for (double v : {1766266958.1234567, std::nextafter(1766266958.1234567, 2e9), 1700000000.000001, 1.0 / 3.0}) {
        history.push_back(seconds(v));
    }
    const std::string text = RelaunchHistoryStore::format(history);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(values(RelaunchHistoryStore::parse(text)), values(history));
}

// The parser takes more than format writes, such as "12" and "1.5e3", but a line must be a number
// from its first character to its last. A bad line is dropped whole: "1.0abc" does not yield 1.0,
// and a trailing CR loses "3.0", while "5." counts as 5.
TEST(CoreRelaunchHistoryFormat, ParseSkipsMalformedLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> expected;
    } cases[] = {
        {"valid, empty, word, valid", "1800000000.0\n\nhello\n1800000010.5", {1800000000.0, 1800000010.5}},
        {"trailing line feed", "12.0\n", {12.0}},
        {"integers and exponents read as numbers", "12\n1.5e3\n+7.0", {12.0, 1500.0, 7.0}},
        {"not finite", "nan\ninf\n-inf\ninfinity\n3.0", {3.0}},
        {"surrounding spaces and CR", " 1.0\n2.0 \n3.0\r\n4.0", {4.0}},
        {"partial numbers", "1.0abc\n--1\n+\n.\n5.", {5.0}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values(RelaunchHistoryStore::parse(c.text)), c.expected) << c.name;
    }
}

TEST(CoreRelaunchHistoryStorage, SaveLoadRoundTrip) {
    TempDir dir;
    const auto file = dir / "relaunch-history";
    RelaunchHistoryStore::save({seconds(1800000000.0), seconds(1800000042.25)}, file);
    EXPECT_EQ(testing::readBytes(file), "1800000000.0\n1800000042.25");
    EXPECT_EQ(values(RelaunchHistoryStore::load(file)), (std::vector<double>{1800000000.0, 1800000042.25}));

    // An empty history empties the file and leaves it in place, so an earlier history cannot come
    // back on the next load.
    RelaunchHistoryStore::save({}, file);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(testing::readBytes(file), "");
    EXPECT_TRUE(RelaunchHistoryStore::load(file).empty());
}

TEST(CoreRelaunchHistoryStorage, SystemClockTimeRoundTrips) {
    TempDir dir;
    const auto file = dir / "relaunch-history";
    // The clock's reading becomes a double count of seconds here, before the save. Any rounding
    // has already happened, so the loaded value must be exactly equal.
    const RelaunchTime now = std::chrono::system_clock::now();
    RelaunchHistoryStore::save({now}, file);
    EXPECT_EQ(RelaunchHistoryStore::load(file), std::vector<RelaunchTime>{now});
}

TEST(CoreRelaunchHistoryStorage, BadFilesLoadAsEmpty) {
    TempDir dir;
    const auto file = dir / "relaunch-history";
    EXPECT_TRUE(RelaunchHistoryStore::load(file).empty()) << "missing";
    // The length 6 is needed because the bytes begin with a NUL, where a plain C string would end.
    // The last case differs from a malformed line: bytes that are not UTF-8 discard the whole
    // file, including the good line above them.
    const std::pair<const char*, std::string> contents[] = {
        {"garbage", "the quick brown fox"},
        {"binary", std::string("\0\x01\x02\x03\n\xff", 6)},
        {"not UTF-8 beside a valid line", "1800000000.0\n\xC0\xAF"},
    };
    for (const auto& [name, bytes] : contents) {
        testing::writeBytes(file, bytes);
        EXPECT_TRUE(RelaunchHistoryStore::load(file).empty()) << name;
    }
    // A directory at the path exists but cannot be read as a file, which is a different failure
    // from the missing file at the start.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_TRUE(RelaunchHistoryStore::load(file).empty()) << "directory";
}

TEST(CoreRelaunchHistoryStorage, FailedSaveIsLogged) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    // Must come before the first use of defaultURL() and the log, which are expected below this
    // folder.
    testing::useDataHome(dataHome.path());
    EXPECT_EQ(RelaunchHistoryStore::defaultURL(), dataHome / "Tavrin" / "relaunch-history");
    // The parent folder is missing and save does not create it. The failure shows up in the log,
    // with the system's own error text.
    RelaunchHistoryStore::save({seconds(1.0)}, dataHome / "no-such-folder" / "relaunch-history");
    const std::string log = testing::readBytes(AppSupport::directory() / "diagnostics.log");
    EXPECT_NE(log.find("] relaunch history: save failed: No such file or directory\n"), std::string::npos) << log;
}

// A history in the future would never age out and would refuse every relaunch; an oversized one would be ignored on
// every load without ever being replaced. The watchdog's load repairs both and says so.
TEST(CoreRelaunchHistoryStorage, CurrentLoadDropsFutureEntriesAndResetsOversizedFiles) {
    if (!testing::inFreshProcess()) {
        return;
    }
    TempDir dataHome;
    testing::useDataHome(dataHome.path());
    const auto file = dataHome / "relaunch-history";
    const RelaunchTime now = seconds(1800000000.0);
    const auto log = [] { return testing::readBytes(AppSupport::directory() / "diagnostics.log"); };

    RelaunchHistoryStore::save({seconds(1799999990.0), now, seconds(1800000050.0), seconds(9999999999.0)}, file);
    // The entry equal to now stays; the ones 50 s later and at 9999999999 go, which makes the two
    // dropped entries in the log. The file is rewritten to match, so the next load has nothing
    // left to drop.
    EXPECT_EQ(values(RelaunchHistoryStore::loadCurrent(file, now)), (std::vector<double>{1799999990.0, 1800000000.0}));
    EXPECT_EQ(testing::readBytes(file), "1799999990.0\n1800000000.0");
    EXPECT_NE(log().find("] relaunch history: dropped 2 entries later than now\n"), std::string::npos) << log();

    // Nothing to repair: the file is left as it is.
    const auto written = std::filesystem::last_write_time(file);
    EXPECT_EQ(RelaunchHistoryStore::loadCurrent(file, now).size(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    // One line of 2 MiB followed by a valid one. The valid line is not rescued: the size alone
    // decides, and the file is emptied so that the next load starts from a small one.
    testing::writeBytes(file, std::string(2 * 1024 * 1024, '1') + "\n1800000000.0");
    EXPECT_TRUE(RelaunchHistoryStore::loadCurrent(file, now).empty());
    EXPECT_EQ(testing::readBytes(file), "");
    EXPECT_NE(log().find("] relaunch history: file too large; starting an empty history\n"), std::string::npos);
}

} // namespace
} // namespace tavrin
