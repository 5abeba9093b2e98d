#pragma once

#include "platform/macshaped/RootDomain.h"

#include <string>

namespace tavrin::macos {

// A kernel or IOKit return code for a log line: its name where it is one of the codes these calls return
// ("kIOReturnNotPrivileged (0xe00002c1)"), else the number in hex.
std::string ioReturnText(KernReturn code);

} // namespace tavrin::macos
