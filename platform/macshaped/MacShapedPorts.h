#pragma once

#include "Tavrin/ports/Platform.h"

namespace tavrin {

// Fills the capability ports of a Mac-shaped platform (the simulated MacBook, macOS) from its root domain and
// power assertions, which platform must already hold: lid-sleep override, idle-sleep block, lid state and sleep
// attribution. The new ports refer to those two and are destroyed before them.
void addMacShapedPorts(Platform& platform);

} // namespace tavrin
