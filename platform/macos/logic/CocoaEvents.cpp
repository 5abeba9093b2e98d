/*
 * Translates between AppKit's event numbers and the ports' own click kinds and modifier flags.
 * Both modifier functions walk the same table, so a row added there works in both directions.
 */
#include "platform/macos/logic/CocoaEvents.h"

#include <array>
#include <utility>

namespace tavrin::macos {

namespace {

// These are event types, not mask bits; eventMask shifts 1 by them.
constexpr std::uint64_t kLeftMouseDown = 1;
constexpr std::uint64_t kLeftMouseUp = 2;
constexpr std::uint64_t kRightMouseUp = 4;

constexpr std::array<std::pair<std::uint32_t, std::uint64_t>, 4> kModifiers{{
    {ModifierFlags::shift, 1ull << 17},
    {ModifierFlags::control, 1ull << 18},
    {ModifierFlags::option, 1ull << 19},
    {ModifierFlags::command, 1ull << 20},
}};

} // namespace

std::optional<StatusClick::Kind> statusClickKind(std::uint64_t eventType) {
    switch (eventType) {
    case kLeftMouseDown:
        return StatusClick::Kind::leftMouseDown;
    case kLeftMouseUp:
        return StatusClick::Kind::leftMouseUp;
    case kRightMouseUp:
        return StatusClick::Kind::rightMouseUp;
    default:
        return std::nullopt;
    }
}

std::uint64_t eventMask(StatusClick::Kind kind) {
    switch (kind) {
    case StatusClick::Kind::leftMouseDown:
        // Type 1 becomes mask 2, type 2 becomes 4 and type 4 becomes 16.
        return 1ull << kLeftMouseDown;
    case StatusClick::Kind::leftMouseUp:
        return 1ull << kLeftMouseUp;
    case StatusClick::Kind::rightMouseUp:
        break;
    }
    return 1ull << kRightMouseUp;
}

ModifierFlags modifierFlags(std::uint64_t cocoaFlags) {
    ModifierFlags flags;
    for (const auto& [ours, cocoa] : kModifiers) {
        // Bits without a row in the table, such as caps lock (1 << 16), are dropped.
        if ((cocoaFlags & cocoa) != 0) {
            flags.bits |= ours;
        }
    }
    return flags;
}

std::uint64_t cocoaModifierFlags(ModifierFlags flags) {
    std::uint64_t cocoa = 0;
    for (const auto& [ours, bit] : kModifiers) {
        if (flags.has(ours)) {
            cocoa |= bit;
        }
    }
    return cocoa;
}

} // namespace tavrin::macos
