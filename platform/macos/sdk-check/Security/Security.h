// Code signing services (<Security/Security.h>, SecCode.h and SecStaticCode.h), as the Security reference
// declares them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

extern "C" {
typedef struct __SecCode* SecCodeRef;
typedef struct __SecCode const* SecStaticCodeRef;
typedef uint32_t SecCSFlags;
enum { errSecSuccess = 0 };
enum { kSecCSDefaultFlags = 0 };
enum { kSecCSSigningInformation = 1 << 1 };
extern const CFStringRef kSecCodeInfoFlags;

OSStatus SecCodeCopySelf(SecCSFlags flags, SecCodeRef* self);
OSStatus SecCodeCopyStaticCode(SecCodeRef code, SecCSFlags flags, SecStaticCodeRef* staticCode);
OSStatus SecCodeCopySigningInformation(SecStaticCodeRef code, SecCSFlags flags, CFDictionaryRef* information);
}
