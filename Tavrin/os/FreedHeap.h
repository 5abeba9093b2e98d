#pragma once

namespace tavrin {

// Hands the heap that a large part of the application freed (a closed window's pages, pictures and players) back to
// the system, where the allocator would otherwise keep it for the rest of the process's life.
void returnFreedHeap();

} // namespace tavrin
