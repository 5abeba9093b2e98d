#pragma once

#include "Tavrin/ports/PowerSources.h"
#include "Tavrin/ports/Preferences.h"
#include "platform/macshaped/RootDomain.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::macos {

// A CoreFoundation property value as the call side read it, before anything decides what it means.
struct CfValue {
    enum class Kind { boolean, number, string, date, other };
    Kind kind = Kind::other;
    bool boolean = false;
    // CFNumberGetType's answer; the call side reads the value as a double when numberIsReal(type), else as SInt64.
    int numberType = 0;
    std::int64_t integer = 0;
    double real = 0; // also a date's seconds since 1970
    std::string text;
};

// Whether a CFNumberType holds a floating-point value (Float32, Float64, float, double, CGFloat).
bool numberIsReal(int numberType);

// A registry property (IORegistryEntryCreateCFProperty) as the Mac-shaped logic reads it.
RegistryValue registryValue(const CfValue& value);

// A power-source description value (IOPSGetPowerSourceDescription); none for a type a description never holds
// (arrays, dictionaries, data), which the description then leaves out.
std::optional<PowerSources::Value> powerSourceValue(const CfValue& value);

// A stored default as the preferences port holds it: a boolean, an integer (a real number is cut towards zero, as
// the defaults database's integer reading does), or a date; none for anything else (a string, data, an array),
// which reads as absent.
std::optional<PreferenceValue> preferenceValue(const CfValue& value);

// The kSecCodeInfoFlags entry: an integral number that fits 32 unsigned bits, else none.
std::optional<std::uint32_t> signingFlags(const CfValue& value);

} // namespace tavrin::macos
