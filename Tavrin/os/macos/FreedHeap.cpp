#include "Tavrin/os/FreedHeap.h"

namespace tavrin {

// The Mac's allocator has no call of this kind to make.
void returnFreedHeap() {}

} // namespace tavrin
