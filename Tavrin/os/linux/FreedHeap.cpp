#include "Tavrin/os/FreedHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavrin {

// glibc keeps freed arenas for reuse; other C libraries have no such call.
void returnFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace tavrin
