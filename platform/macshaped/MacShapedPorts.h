#pragma once

#include "Tavrin/ports/Platform.h"
#include "platform/macshaped/PowerAssertions.h"
#include "platform/macshaped/RootDomain.h"

#include <memory>

namespace tavrin {

// Fills the capability ports of a Mac-shaped platform (the simulated MacBook, macOS) from its root domain and
// power assertions: lid-sleep override, idle-sleep block, lid state and sleep attribution. The ports share the
// ownership of the two; a null one leaves its ports empty.
void addMacShapedPorts(Platform& platform, const std::shared_ptr<RootDomain>& rootDomain,
                       const std::shared_ptr<PowerAssertions>& powerAssertions);

} // namespace tavrin
