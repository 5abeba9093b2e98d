/*
 * Converts CoreFoundation values to plain C++ ones, and text in both directions. readCfValue
 * branches on the value's runtime type and leaves strings to cfString. Arguments are only
 * borrowed; what makeCfString creates is owned by the CfRef it returns.
 */
#include "platform/macos/CfValueReader.h"

#include <vector>

namespace tavrin::macos {

CfValue readCfValue(CFTypeRef value) {
    CfValue read;
    if (value == nullptr) {
        return read;
    }
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) {
        read.kind = CfValue::Kind::boolean;
        read.boolean = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    } else if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        read.kind = CfValue::Kind::number;
        read.numberType = static_cast<int>(CFNumberGetType(number));
        // Reals and integers are read into separate fields, so 0.5 is not cut to 0 and a large
        // 64-bit integer is not rounded by a double.
        if (numberIsReal(read.numberType)) {
            CFNumberGetValue(number, kCFNumberFloat64Type, &read.real);
        } else {
            long long integer = 0;
            CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
            read.integer = integer;
        }
    } else if (type == CFStringGetTypeID()) {
        // A string that does not convert leaves read as it was built, the same result as for null.
        if (auto text = cfString(static_cast<CFStringRef>(value))) {
            read.kind = CfValue::Kind::string;
            read.text = std::move(*text);
        }
    }
    return read;
}

std::optional<std::string> cfString(CFStringRef string) {
    if (string == nullptr) {
        return std::nullopt;
    }
    // A null here is no error: the string is just not stored in a form that can be pointed at, and
    // has to be copied.
    if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
        return std::string(direct);
    }
    // The length counts UTF-16 units, not bytes (é is one unit but two UTF-8 bytes), so the worst
    // case is reserved, plus one for the terminator.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

CfRef makeCfString(const std::string& text) {
    return CfRef(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

} // namespace tavrin::macos
