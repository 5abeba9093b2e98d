/*
 * Stateless translations between the numbers of macOS system calls and the ports' enums and
 * constants, in both directions. Each function settles what a number it does not know becomes.
 */
#include "platform/macos/logic/MacStatusCodes.h"

namespace tavrin::macos {

namespace {

constexpr std::int32_t kNoErr = 0;
constexpr std::int32_t kEventHotKeyExistsErr = -9878;
// The four bits together are 0x1b00; a combination of 0x10100 is therefore handed on as 0x100.
constexpr std::uint32_t kCarbonModifierMask = 0x100 | 0x200 | 0x800 | 0x1000;

} // namespace

int hotKeyStatus(std::int32_t osStatus) {
    if (osStatus == kNoErr) {
        return HotKeys::kStatusOK;
    }
    if (osStatus == kEventHotKeyExistsErr) {
        return HotKeys::kStatusTaken;
    }
    return osStatus;
}

std::optional<HotKeyId> pressedHotKey(std::int32_t osStatus, std::uint32_t signature, std::uint32_t id) {
    // The signature and id count only if the read succeeded, so the status is tested before they
    // are used.
    if (osStatus != kNoErr) {
        return std::nullopt;
    }
    return HotKeyId{.signature = signature, .id = id};
}

std::uint32_t carbonModifiers(HotKeyCombination combination) {
    return combination.modifiers & kCarbonModifierMask;
}

LoginItems::Status loginItemStatus(long status) {
    switch (status) {
    case 0:
        return LoginItems::Status::notRegistered;
    case 1:
        return LoginItems::Status::enabled;
    case 2:
        return LoginItems::Status::requiresApproval;
    // Takes 3 as well as unknown values.
    default:
        return LoginItems::Status::notFound;
    }
}

ThermalPressure thermalPressure(long state) {
    switch (state) {
    case 1:
        return ThermalPressure::fair;
    case 2:
        return ThermalPressure::serious;
    case 3:
        return ThermalPressure::critical;
    default:
        return ThermalPressure::nominal;
    }
}

std::int32_t eventSourceStateId(umbra::EventSourceState state) {
    // Every state other than hidSystem maps to the combined session, 0.
    return state == umbra::EventSourceState::hidSystem ? 1 : 0;
}

} // namespace tavrin::macos
