#pragma once

#include <cstdint>
#include <optional>

namespace tavrin {

// kSecCodeInfoFlags bits of the signing information.
namespace CodeSigningFlags {
inline constexpr std::uint32_t adhoc = 0x2;
} // namespace CodeSigningFlags

// The running program's own code signature (SecCodeCopySelf, SecCodeCopyStaticCode, SecCodeCopySigningInformation).
class CodeSignature {
public:
    CodeSignature() = default;
    CodeSignature(const CodeSignature&) = delete;
    CodeSignature& operator=(const CodeSignature&) = delete;
    virtual ~CodeSignature() = default;

    // The kSecCodeInfoFlags entry, or nothing when any step fails or the entry is missing or not an unsigned 32-bit
    // number. Any thread.
    virtual std::optional<std::uint32_t> signingFlags() = 0;
};

} // namespace tavrin
