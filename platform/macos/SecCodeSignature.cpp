/*
 * Reads the running process's own code-signing flags: the Security framework gives the process's
 * code object, that gives its static code, and the static code's signing information holds the
 * flags. A step that fails or yields null ends in nullopt.
 */
#include "platform/macos/SecCodeSignature.h"

#include "platform/macos/CfValueReader.h"

#include <Security/Security.h>

namespace tavrin::macos {

std::optional<std::uint32_t> SecCodeSignature::signingFlags() {
    SecCodeRef self = nullptr;
    if (SecCodeCopySelf(kSecCSDefaultFlags, &self) != errSecSuccess || self == nullptr) {
        return std::nullopt;
    }
    const CfRef ownedSelf(self);
    SecStaticCodeRef staticCode = nullptr;
    if (SecCodeCopyStaticCode(self, kSecCSDefaultFlags, &staticCode) != errSecSuccess || staticCode == nullptr) {
        return std::nullopt;
    }
    const CfRef ownedStatic(staticCode);
    CFDictionaryRef information = nullptr;
    if (SecCodeCopySigningInformation(staticCode, kSecCSSigningInformation, &information) != errSecSuccess ||
        information == nullptr) {
        return std::nullopt;
    }
    const CfRef ownedInformation(information);
    // CFDictionaryGetValue lends its value without a retain, so it is read while the dictionary is
    // still owned here.
    return macos::signingFlags(readCfValue(CFDictionaryGetValue(information, kSecCodeInfoFlags)));
}

} // namespace tavrin::macos
