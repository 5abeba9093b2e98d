#include "Tavrin/os/HeadlessDisplay.h"

namespace tavrin {

// A Mac session always has its window server.
void useOffscreenWhenHeadless() {}

} // namespace tavrin
