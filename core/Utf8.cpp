#include "core/Utf8.h"

#include <cstdint>

namespace tavrin::Utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at i, or 0 with 'consumed' set to the maximal ill-formed subpart to replace.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& consumed, char32_t* codePoint = nullptr) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        if (codePoint) {
            *codePoint = b0;
        }
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        consumed = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            consumed = k;
            return 0;
        }
        const std::uint8_t b = byte(i + k);
        const std::uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            consumed = k;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (codePoint) {
        *codePoint = cp;
    }
    return length;
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool isValid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed = 0;
        const std::size_t n = sequenceAt(bytes, i, consumed);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Log text is mostly ASCII: copy such runs whole.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) {
            ++run;
        }
        if (run > i) {
            out.append(bytes.substr(i, run - i));
            i = run;
            continue;
        }
        std::size_t consumed = 0;
        const std::size_t n = sequenceAt(bytes, i, consumed);
        if (n == 0) {
            out += replacement;
            i += consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t consumed = 0;
        char32_t cp = 0;
        const std::size_t n = sequenceAt(text, begin, consumed, &cp);
        if (n == 0 || !isSpace(cp)) {
            break;
        }
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most 3 continuation bytes.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t consumed = 0;
        char32_t cp = 0;
        const std::size_t n = sequenceAt(text, start, consumed, &cp);
        if (n != end - start || !isSpace(cp)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace tavrin::Utf8
