#pragma once

#include <cstdint>

namespace tavrin {

// Kernel return codes the simulated devices answer with, as IOKit's IOReturn.h spells them. Devices derive from it
// so that their callers name a code through the device (SimRootDomainDevice::kIOReturnError).
struct SimIOReturn {
    static constexpr std::int32_t kIOReturnSuccess = 0;
    static constexpr std::int32_t kIOReturnError = static_cast<std::int32_t>(0xE00002BC);
    static constexpr std::int32_t kIOReturnNoDevice = static_cast<std::int32_t>(0xE00002C0);
    static constexpr std::int32_t kIOReturnBadArgument = static_cast<std::int32_t>(0xE00002C2);
    static constexpr std::int32_t kIOReturnExclusiveAccess = static_cast<std::int32_t>(0xE00002C5);
    static constexpr std::int32_t kIOReturnUnsupported = static_cast<std::int32_t>(0xE00002C7);
    static constexpr std::int32_t kIOReturnNotOpen = static_cast<std::int32_t>(0xE00002CD);
    static constexpr std::int32_t kIOReturnNotAttached = static_cast<std::int32_t>(0xE00002D9);
    static constexpr std::int32_t kIOReturnNotPermitted = static_cast<std::int32_t>(0xE00002E2);
};

} // namespace tavrin
