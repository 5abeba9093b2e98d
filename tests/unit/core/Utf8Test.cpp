#include "core/Utf8.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(CoreUtf8, DecodeLossyReplacesEachMaximalSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", fffd},
        {"a\x80"
         "b",
         "a" + fffd + "b"},
        {"\xE2\x82", fffd}, // truncated at the end: one replacement
        {"\xE2\x82"
         "A",
         fffd + "A"},                                    // truncated before ASCII
        {"\xC0\xAF", fffd + fffd},                       // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x98", fffd},
        {std::string("\0", 1), std::string("\0", 1)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Utf8::decodeLossy(in), out);
        EXPECT_EQ(Utf8::isValid(in), in == out);
    }
}

TEST(CoreUtf8, TrimWhitespace) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n\v\fa\n", "a"},
        {"\u00A0\u2003a\u3000\u2029", "a"},
        {"\u0085a\u2028", "a"},
        {"\u200Ba", "\u200Ba"}, // zero-width space is not white space
        {"   ", ""},
        {"", ""},
        {"a\xFF ", "a\xFF"},
        {" \xE2\x80", "\xE2\x80"}, // a truncated sequence at the end is kept
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Utf8::trimWhitespace(in), out) << in;
    }
}

} // namespace
} // namespace tavrin
