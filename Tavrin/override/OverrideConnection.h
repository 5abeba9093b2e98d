#pragma once

#include "Tavrin/ports/RootDomain.h"

namespace tavrin {

// The process-wide copy of the primary root-domain connection number and the signal-safe scalar call that goes
// with it. Written on the main thread when the controller is created and destroyed; read by the signal handlers,
// which is why it is plain lock-free storage and not part of any object.
namespace OverrideConnection {

// Stores the connection and its call (at controller creation).
void publish(IoConnect connection, SignalSafeScalarCall call) noexcept;
// Sets the connection number back to 0 (at controller destruction). The call stays valid.
void withdraw() noexcept;
// The current connection number; 0 when no controller exists.
IoConnect current() noexcept;
// Async-signal-safe: clears the lid-sleep override through the stored connection when it is not 0.
// The result is ignored; a signal handler has nobody to tell.
void clearFromSignalHandler() noexcept;

} // namespace OverrideConnection

} // namespace tavrin
