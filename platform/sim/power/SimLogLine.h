#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <string>
#include <string_view>

namespace tavrin {

// Appends one line to a log of the machine with a single write, so that concurrent writers never interleave.
// Line breaks and other control characters in text become spaces: one event is always one line.
bool appendSimLogLine(const SimMachine& machine, std::string_view log, std::string_view text);

} // namespace tavrin
