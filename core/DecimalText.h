#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decimal numbers in text, in the C locale whatever the process's locale, as std::from_chars and std::to_chars
// read and write them. Written out because the Mac's C++ library has neither for double at macOS 13: from_chars
// for floating point is missing and to_chars is only there from 13.3.
namespace tavrin::DecimalText {

// The whole text as a finite decimal number: an optional '-', digits with an optional fraction (or a fraction
// alone), an optional exponent. None for anything else (a '+', white space, "inf", hexadecimal) and for a value
// beyond the range of double.
std::optional<double> parse(std::string_view text);

// The shortest fixed-point text (no exponent) that parses back to exactly value: "0.1", "5", "-0"; "inf", "-inf"
// and "nan" for the values that are no number.
std::string formatFixed(double value);

} // namespace tavrin::DecimalText
