#pragma once

#include "platform/macos/logic/CfValue.h"

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace tavrin::macos {

// Reads a CoreFoundation value into its plain form (the decisions of logic/CfValue say what it means). A null
// value reads as other.
CfValue readCfValue(CFTypeRef value);

// The UTF-8 text of a CFString; none for null or a string that does not convert.
std::optional<std::string> cfString(CFStringRef string);

// Owns one CoreFoundation reference (a Create or Copy result) and releases it.
class CfRef {
public:
    explicit CfRef(CFTypeRef ref = nullptr) : ref_(ref) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    CfRef(CfRef&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    CfRef& operator=(CfRef&&) = delete;
    ~CfRef() {
        if (ref_ != nullptr) {
            CFRelease(ref_);
        }
    }
    CFTypeRef get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    CFTypeRef ref_;
};

// A CFString made from UTF-8 text, owned.
CfRef makeCfString(const std::string& text);

} // namespace tavrin::macos
