#pragma once

#include <string>
#include <string_view>

// UTF-8 helpers for text read from files and from the kernel.
namespace tavrin::Utf8 {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValid(std::string_view bytes);

// The bytes with each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string decodeLossy(std::string_view bytes);

// The text without leading and trailing white space and line breaks (Unicode Zs, tab, U+000A-U+000D, U+0085,
// U+2028, U+2029).
std::string_view trimWhitespace(std::string_view text);

} // namespace tavrin::Utf8
