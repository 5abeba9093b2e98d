/*
 * Holds DecimalText against the standard library's from_chars and to_chars. Fixed lists cover the
 * spellings that must be read or refused, and seeded random values are formatted, compared with
 * the reference and parsed back.
 */
#include "core/DecimalText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace tavrin {
namespace {

// This machine's C++ library has both conversions for double: they are the reference the Mac's copy must match.
std::optional<double> referenceParse(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1,5" fails after the 1. from_chars also reads "inf" and
    // "nan", which the finite check turns away.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string referenceFixed(double value) {
    // Ample room: without a precision to_chars writes the shortest digits that read back, and in
    // fixed form no double needs even 400 characters.
    char text[1200];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc{} ? std::string(text, end) : std::string("?");
}

TEST(CoreDecimalText, ParsesWhatFromCharsReadsAndRefusesTheRest) {
    for (const char* text : {"0", "-0", "12", "12.", ".5", "-.5", "1766266958.1234567", "1e3", "1E-3", "2.5e+2", "007",
                             "0.000000000000000000001", "179769313486231570000000000000000000000000000000000"}) {
        EXPECT_EQ(DecimalText::parse(text), referenceParse(text)) << text;
        // Without this, two empty results would compare equal and pass.
        EXPECT_TRUE(DecimalText::parse(text)) << text;
    }
    // "1e400" is well formed but exceeds the largest double, about 1.8e308, and is refused rather
    // than read as infinity.
    for (const char* text : {"",   "-",    ".",   "-.",   "+1",  " 1",    "1 ",  "1,5",   "1e",     "1e+",
                             "e3", "0x10", "inf", "-inf", "nan", "1.2.3", "--1", "1e400", "-1e400", "1\n"}) {
        EXPECT_FALSE(DecimalText::parse(text)) << text;
    }
}

TEST(CoreDecimalText, FormatsAsToCharsFixedDoesAndReadsBack) {
    EXPECT_EQ(DecimalText::formatFixed(0.1), "0.1");
    EXPECT_EQ(DecimalText::formatFixed(5.0), "5");
    EXPECT_EQ(DecimalText::formatFixed(-0.0), "-0");
    EXPECT_EQ(DecimalText::formatFixed(1e20), "100000000000000000000");
    EXPECT_EQ(DecimalText::formatFixed(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(DecimalText::formatFixed(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(DecimalText::formatFixed(std::nan("")), "nan");

    // Times of day in seconds with sub-microsecond parts, small fractions and whole numbers, from a fixed seed.
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> times(1.5e9, 2.2e9);
    std::uniform_real_distribution<double> fractions(-1.0, 1.0);
    std::uniform_int_distribution<std::int64_t> wholes(-1'000'000'000'000, 1'000'000'000'000);
    for (int i = 0; i < 3000; ++i) {
        for (double value :
             {times(random), fractions(random), static_cast<double>(wholes(random)), fractions(random) * 1e6}) {
            const std::string text = DecimalText::formatFixed(value);
            ASSERT_EQ(text, referenceFixed(value)) << "value " << value;
            // Exact equality is intended: the shortest text must give back the identical double,
            // not a close one.
            ASSERT_EQ(DecimalText::parse(text), value) << text;
        }
    }
}

} // namespace
} // namespace tavrin
