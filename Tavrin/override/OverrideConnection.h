#pragma once

#include "Tavrin/ports/LidSleepOverride.h"

#include <cstdint>

namespace tavrin {

// The process-wide copy of the lid-sleep override's signal-safe clear and its number (the root domain's primary
// connection on a Mac). Written on the main thread when the controller is created and destroyed; read by the signal
// handlers, which is why it is plain lock-free storage and not part of any object.
namespace OverrideConnection {

// Stores the clear and its number (at controller creation).
void publish(SignalSafeOverrideClear clear, std::uint64_t handle) noexcept;
// Sets the number back to 0 (at controller destruction). The clear stays valid.
void withdraw() noexcept;
// The current number; 0 when no controller exists.
std::uint64_t current() noexcept;
// Async-signal-safe: clears the lid-sleep override through the stored clear when the number is not 0.
// The result is ignored; a signal handler has nobody to tell.
void clearFromSignalHandler() noexcept;

} // namespace OverrideConnection

} // namespace tavrin
