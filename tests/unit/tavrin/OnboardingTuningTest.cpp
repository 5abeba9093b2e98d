/*
 * Exercises a store of numeric knobs, grouped by section, that loads from a JSON file when
 * constructed and rewrites that file when a knob is recorded. Each test that touches the disk
 * works in its own temporary directory, writes raw bytes there, and builds the store from an
 * environment of three parts: the switch, the file path and the home directory. Lookups hand in a
 * fallback, so a result equal to the fallback means the stored value was absent or unused. The
 * helpers go to the disk themselves, which lets the tests see what was written apart from what the
 * store holds in memory.
 */
#include "Tavrin/onboarding/OnboardingTuning.h"

#include "core/FileIO.h"
#include "tests/fakes/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace tavrin {
namespace {

using tavrin::testing::TempDir;

// Reads at most 1 << 20 = 1,048,576 bytes. A failed read becomes a marker text, so the comparison
// fails visibly instead of throwing. The oversized bad file is read back through this cap too, so
// kMaxFileBytes plus the JSON around it has to fit within it.
std::string readAll(const std::filesystem::path& file) {
    return FileIO::readRegularFile(file, 1 << 20).value_or("<unreadable>");
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a store opens it. Binary mode keeps newlines as given, and opening
// truncates whatever an earlier case left.
void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

OnboardingTuning::Environment tuningOn(const std::filesystem::path& file) {
    return {"1", file.string(), "/nonexistent-home"};
}

TEST(OnboardingTuningTest, OnlyTheValueOneEnablesTuningAndOnlyThenAreStoredValuesUsed) {
    TempDir dir;
    const auto file = dir.path() / "tuning.json";
    writeAll(file, R"({"finale": {"yOffset": -40}})");
    struct Case {
        std::optional<std::string> tune;
        bool enabled;
        double expected;
    };
    // The switch is compared with the exact text "1": "true" and the empty string leave tuning off
    // just as an unset variable does.
    for (const Case& c : {Case{std::nullopt, false, 10.0}, Case{"0", false, 10.0}, Case{"true", false, 10.0},
                          Case{"", false, 10.0}, Case{"1", true, -40.0}}) {
        OnboardingTuning tuning({c.tune, file.string(), dir.path()});
        EXPECT_EQ(tuning.isEnabled(), c.enabled) << c.tune.value_or("<unset>");
        EXPECT_EQ(tuning.value("finale", "yOffset", 10.0), c.expected) << c.tune.value_or("<unset>");
        // The file is read either way; its values just go unused.
        EXPECT_EQ(tuning.data().at("finale").at("yOffset"), -40.0);
        // With tuning on, a missing key in a present section and a missing section both give the
        // caller's fallback: 51 and 15 here.
        EXPECT_EQ(tuning.value("finale", "arrowSize", 51.0), 51.0);
        EXPECT_EQ(tuning.value("welcome", "yOffset", 15.0), 15.0);
    }
}

TEST(OnboardingTuningTest, FileComesFromTheEnvironmentElseTheDefaultUnderHome) {
    EXPECT_EQ(OnboardingTuning({"1", "/tmp/x.json", "/home/dev"}).file(), "/tmp/x.json");
    const auto fallback = OnboardingTuning({"1", std::nullopt, "/home/dev"}).file();
    EXPECT_EQ(fallback, OnboardingTuning::defaultFile("/home/dev"));
    EXPECT_EQ(fallback.filename(), "onboarding-tuning-all.json");
    // rfind with position 0 can only match at the very start, so a result of 0 means the path
    // begins with the home directory.
    EXPECT_EQ(fallback.parent_path().string().rfind("/home/dev/", 0), 0u);
    EXPECT_NE(fallback.string().find("tavrin/studio/design/onboarding"), std::string::npos);
}

TEST(OnboardingTuningTest, BadFilesAreIgnoredSilentlyAndLeftUntouchedUntilAKnobMoves) {
    TempDir dir;
    // Well-formed JSON whose padding alone is kMaxFileBytes long, so its size is the only reason
    // to reject it.
    const std::string huge =
        R"({"finale": {"yOffset": -40, "pad": ")" + std::string(OnboardingTuning::kMaxFileBytes, 'x') + R"("}})";
    // One bad entry discards the whole file. In the case with heroSize 99 and a boolean yOffset,
    // the valid 99 is dropped too and the lookup below gives 131.
    for (const std::string& bytes :
         {std::string("not json"), std::string("[1, 2]"), std::string(R"({"finale": 3})"),
          std::string(R"({"finale": {"yOffset": "-40"}})"), std::string(R"({"finale": {"yOffset": null}})"),
          std::string(R"({"welcome": {"heroSize": 99}, "finale": {"yOffset": true}})"),
          std::string(R"({"finale": {"yOffset": -40})"), huge, std::string()}) {
        const auto file = dir.path() / "tuning.json";
        writeAll(file, bytes);
        {
            OnboardingTuning tuning(tuningOn(file));
            EXPECT_TRUE(tuning.data().empty()) << bytes.substr(0, 60);
            EXPECT_EQ(tuning.value("finale", "yOffset", 10.0), 10.0);
            EXPECT_EQ(tuning.value("welcome", "heroSize", 131.0), 131.0);
        }
        EXPECT_EQ(readAll(file).size(), bytes.size()) << "a bad file is never rewritten by loading";
    }
}

TEST(OnboardingTuningTest, RecordWritesTheWholeFilePrettyWithSortedKeysAndReloads) {
    TempDir dir;
    // The parent directory does not exist yet: loading has to accept that, and the first record()
    // has to create it.
    const auto file = dir.path() / "missing" / "tuning.json";
    OnboardingTuning tuning(tuningOn(file));
    EXPECT_TRUE(tuning.data().empty());

    tuning.record("welcome", "yOffset", 20);
    EXPECT_EQ(OnboardingTuning::decode(readAll(file)), (OnboardingTuning::Data{{"welcome", {{"yOffset", 20.0}}}}));

    tuning.record("finale", "yOffset", -40);
    tuning.record("finale", "arrowSize", 60.5);
    tuning.record("welcome", "yOffset", 25);
    EXPECT_EQ(tuning.value("welcome", "yOffset", 15), 25);

    const std::string written = readAll(file);
    // Sections and keys come out in alphabetical order although "welcome" was recorded first.
    // Whole numbers are written without a fraction (-40, 25) while 60.5 keeps its own, and the
    // second welcome yOffset has replaced 20 with 25.
    EXPECT_EQ(written, "{\n"
                       "    \"finale\": {\n"
                       "        \"arrowSize\": 60.5,\n"
                       "        \"yOffset\": -40\n"
                       "    },\n"
                       "    \"welcome\": {\n"
                       "        \"yOffset\": 25\n"
                       "    }\n"
                       "}\n");
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

    OnboardingTuning reloaded(tuningOn(file));
    EXPECT_EQ(reloaded.data(), tuning.data());
    EXPECT_EQ(reloaded.value("finale", "yOffset", 10), -40);
}

TEST(OnboardingTuningTest, RecordReplacesACorruptFileButNeverWritesOutsideTuningOrANonFiniteValue) {
    TempDir dir;
    const auto file = dir.path() / "tuning.json";
    writeAll(file, "garbage");

    OnboardingTuning off({std::nullopt, file.string(), dir.path()});
    // With tuning off, record() changes neither the file nor what value() answers.
    off.record("finale", "yOffset", 3);
    EXPECT_EQ(readAll(file), "garbage");
    EXPECT_EQ(off.value("finale", "yOffset", 10), 10);

    OnboardingTuning on(tuningOn(file));
    // JSON has no form for NaN or infinity. Both are refused before any write, so the corrupt file
    // stays until the finite 3 replaces it.
    on.record("finale", "yOffset", std::numeric_limits<double>::quiet_NaN());
    on.record("finale", "yOffset", std::numeric_limits<double>::infinity());
    EXPECT_EQ(readAll(file), "garbage");

    on.record("finale", "yOffset", 3);
    EXPECT_EQ(OnboardingTuning::decode(readAll(file)), (OnboardingTuning::Data{{"finale", {{"yOffset", 3.0}}}}));
}

TEST(OnboardingTuningTest, AnUnwritableFileLosesTheValueSilently) {
    TempDir dir;
    const auto file = dir.path() / "tuning.json";
    std::filesystem::create_directory(file); // a directory where the file should be
    OnboardingTuning tuning(tuningOn(file));
    tuning.record("welcome", "heroSize", 100);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(tuning.value("welcome", "heroSize", 131), 100); // still in effect for this run
}

} // namespace
} // namespace tavrin
