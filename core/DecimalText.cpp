#include "core/DecimalText.h"

#include <cmath>
#include <ios>
#include <locale>
#include <sstream>

namespace tavrin::DecimalText {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether text is -?(D+(.D*)?|.D+)([eE][+-]?D+)?
bool isDecimal(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == text.size();
}

// A stream in the classic locale, so a user's "," decimal point never reaches the file.
template <class Stream> void classic(Stream& stream) {
    stream.imbue(std::locale::classic());
}

} // namespace

std::optional<double> parse(std::string_view text) {
    if (!isDecimal(text)) {
        return std::nullopt;
    }
    std::istringstream in{std::string(text)};
    classic(in);
    double value = 0;
    in >> std::noskipws >> value;
    // The stream fails on a value out of range, as from_chars does.
    if (in.fail() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string formatFixed(double value) {
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The fewest fraction digits that read back exactly; printf's rounding makes that the nearest such text.
    // A double has at most 1074 fraction digits.
    std::string text;
    for (int digits = 0; digits <= 1074; ++digits) {
        std::ostringstream out;
        classic(out);
        out << std::fixed;
        out.precision(digits);
        out << value;
        text = out.str();
        if (parse(text) == value) {
            break;
        }
    }
    return text;
}

} // namespace tavrin::DecimalText
