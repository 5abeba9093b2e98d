#pragma once

#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/StatusItemHost.h"

#include <cstdint>
#include <optional>

namespace tavrin::macos {

// The status item's kind of click for an NSEventType (left mouse down 1, left mouse up 2, right mouse up 4); none
// for any other event.
std::optional<StatusClick::Kind> statusClickKind(std::uint64_t eventType);

// The NSEventType a monitor for this kind of click watches, as an NSEventMask bit (1 << type).
std::uint64_t eventMask(StatusClick::Kind kind);

// NSEventModifierFlags (shift 1 << 17, control 1 << 18, option 1 << 19, command 1 << 20) as the ports' flags.
ModifierFlags modifierFlags(std::uint64_t cocoaFlags);

// The ports' key-equivalent modifiers as NSEventModifierFlags, for an NSMenuItem.
std::uint64_t cocoaModifierFlags(ModifierFlags flags);

} // namespace tavrin::macos
