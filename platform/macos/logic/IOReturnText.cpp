/*
 * Formats a return code for logs by looking it up in a fixed table and adding the hex value, or
 * giving the hex alone when no row matches.
 */
#include "platform/macos/logic/IOReturnText.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace tavrin::macos {

namespace {

// IOKit's common codes are err_system(0x38) | err_sub(0) | code: 0xe0000000 + code.
constexpr KernReturn iokit(std::uint32_t code) {
    // For example, 0x2c1 gives 0xe00002c1. The codes are combined as unsigned because the top bit
    // is set, and only the result is cast.
    return static_cast<KernReturn>(0xe0000000u | code);
}

// The size is spelled out, so a new row needs the count raised too, or the table does not compile.
constexpr std::array<std::pair<KernReturn, const char*>, 26> kNames{{
    {0, "kIOReturnSuccess"},
    {4, "KERN_INVALID_ARGUMENT"},
    {5, "KERN_FAILURE"},
    {0x10000003, "MACH_SEND_INVALID_DEST"},
    {iokit(0x2bc), "kIOReturnError"},
    {iokit(0x2bd), "kIOReturnNoMemory"},
    {iokit(0x2be), "kIOReturnNoResources"},
    {iokit(0x2bf), "kIOReturnIPCError"},
    {iokit(0x2c0), "kIOReturnNoDevice"},
    {iokit(0x2c1), "kIOReturnNotPrivileged"},
    {iokit(0x2c2), "kIOReturnBadArgument"},
    {iokit(0x2c5), "kIOReturnExclusiveAccess"},
    {iokit(0x2c7), "kIOReturnUnsupported"},
    {iokit(0x2c9), "kIOReturnInternalError"},
    {iokit(0x2ca), "kIOReturnIOError"},
    {iokit(0x2cd), "kIOReturnNotOpen"},
    {iokit(0x2d5), "kIOReturnBusy"},
    {iokit(0x2d6), "kIOReturnTimeout"},
    {iokit(0x2d7), "kIOReturnOffline"},
    {iokit(0x2d8), "kIOReturnNotReady"},
    {iokit(0x2d9), "kIOReturnNotAttached"},
    {iokit(0x2e2), "kIOReturnNotPermitted"},
    {iokit(0x2e3), "kIOReturnNoPower"},
    {iokit(0x2e9), "kIOReturnDeviceError"},
    {iokit(0x2ed), "kIOReturnNotResponding"},
    {iokit(0x2f0), "kIOReturnNotFound"},
}};

} // namespace

std::string ioReturnText(KernReturn code) {
    char hex[16];
    // "0x", eight digits and the terminator take 11 of the 16 bytes. The cast gives %x the
    // unsigned value it expects, so a negative code prints as its 32-bit pattern.
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<std::uint32_t>(code));
    for (const auto& [value, name] : kNames) {
        if (value == code) {
            return std::string(name) + " (" + hex + ")";
        }
    }
    return hex;
}

} // namespace tavrin::macos
