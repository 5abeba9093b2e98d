/*
 * Maps a CoreFoundation value, already read into a CfValue, to the type each consumer holds. The
 * kind decides which field counts, and for a number numberType chooses between real and integer.
 * registryValue keeps what it cannot express as RegistryOther, and powerSourceValue builds on it
 * and turns that into none. preferenceValue and signingFlags read the CfValue directly, as they
 * accept different kinds.
 */
#include "platform/macos/logic/CfValue.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace tavrin::macos {

namespace {

// CFNumberType: kCFNumberFloat32Type 5, kCFNumberFloat64Type 6, kCFNumberFloatType 12, kCFNumberDoubleType 13,
// kCFNumberCGFloatType 16.
constexpr int kRealTypes[] = {5, 6, 12, 13, 16};

} // namespace

bool numberIsReal(int numberType) {
    for (int type : kRealTypes) {
        if (type == numberType) {
            return true;
        }
    }
    return false;
}

RegistryValue registryValue(const CfValue& value) {
    switch (value.kind) {
    case CfValue::Kind::boolean:
        return value.boolean;
    case CfValue::Kind::number:
        if (numberIsReal(value.numberType)) {
            return value.real;
        }
        return value.integer;
    case CfValue::Kind::string:
        return value.text;
    case CfValue::Kind::date:
    case CfValue::Kind::other:
        break;
    }
    return RegistryOther{};
}

std::optional<PowerSources::Value> powerSourceValue(const CfValue& value) {
    // RegistryOther matches none of the four tests below, so dates and other kinds end as none.
    const RegistryValue read = registryValue(value);
    if (const auto* b = std::get_if<bool>(&read)) {
        return *b;
    }
    if (const auto* i = std::get_if<std::int64_t>(&read)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&read)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&read)) {
        return *s;
    }
    return std::nullopt;
}

std::optional<PreferenceValue> preferenceValue(const CfValue& value) {
    switch (value.kind) {
    case CfValue::Kind::boolean:
        return value.boolean;
    case CfValue::Kind::number:
        if (!numberIsReal(value.numberType)) {
            return value.integer;
        }
        // Out of range or not a number: nothing an integer can hold.
        if (!std::isfinite(value.real) || std::fabs(value.real) >= 9.2e18) {
            return std::nullopt;
        }
        // The cast drops the fraction: 2.9 becomes 2 and -2.9 becomes -2. It is defined only for
        // values that fit, which the test above ensures by stopping short of 2^63, about 9.22e18.
        return static_cast<std::int64_t>(value.real);
    case CfValue::Kind::date: {
        if (!std::isfinite(value.real)) {
            return std::nullopt;
        }
        using namespace std::chrono;
        // The clock counts whole ticks, so seconds held as a double need an explicit cast, which
        // cuts anything finer than a tick.
        const auto since = duration_cast<system_clock::duration>(duration<double>(value.real));
        return system_clock::time_point(since);
    }
    case CfValue::Kind::string:
    case CfValue::Kind::other:
        break;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> signingFlags(const CfValue& value) {
    // The range is tested on the 64-bit value, before the cast could wrap it: 4294967296 would
    // otherwise become 0.
    if (value.kind != CfValue::Kind::number || numberIsReal(value.numberType) || value.integer < 0 ||
        value.integer > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value.integer);
}

} // namespace tavrin::macos
