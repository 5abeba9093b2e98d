/*
 * Collects three sleep properties of the root domain into a SleepInfo, reading each on its own so
 * that a missing or wrongly typed one leaves just its own field empty.
 */
#include "platform/macshaped/SleepInfo.h"

#include <cmath>

namespace tavrin {

namespace {

std::optional<std::string> stringProperty(RootDomain& rootDomain, IoService root, const char* key) {
    const auto value = rootDomain.property(root, key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<std::int32_t> pidProperty(RootDomain& rootDomain, IoService root, const char* key) {
    const auto value = rootDomain.property(root, key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
        // Truncated to the low 32 bits, as a 32-bit read of the number does.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*integer)));
    }
    if (const auto* real = std::get_if<double>(&*value)) {
        // Converting NaN, an infinity or a value beyond the 64-bit range to an integer is
        // undefined, so these are refused first; the limit lies just under 2^63, about 9.223e18.
        if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) {
            return std::nullopt;
        }
        // The fraction is dropped before the cut to 32 bits: 501.9 gives 501, and 4294967297.0
        // (2^32 + 1) gives 1.
        const auto whole = static_cast<std::int64_t>(*real);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
    }
    return std::nullopt;
}

} // namespace

SleepInfo readSleepInfo(RootDomain& rootDomain, IoService root) {
    SleepInfo info;
    info.lastSleepReason = stringProperty(rootDomain, root, "Last Sleep Reason");
    info.requesterPID = pidProperty(rootDomain, root, "SleepRequestedByPID");
    info.sleepWakeUUID = stringProperty(rootDomain, root, "SleepWakeUUID");
    return info;
}

} // namespace tavrin
