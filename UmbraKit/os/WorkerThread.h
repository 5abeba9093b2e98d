#pragma once

#include <chrono>
#include <string>

// The few OS calls a sampling queue's worker thread makes, one file per OS.
namespace umbra::os {

// Names the calling thread; Linux keeps the first 15 characters.
void nameCurrentThread(const std::string& label);

// Lets the kernel coalesce the calling thread's timed wake-ups within leeway, as a dispatch timer's leeway does.
// Nothing where the OS offers no per-thread slack, or for a leeway that is not positive.
void applyTimerLeeway(std::chrono::nanoseconds leeway);

} // namespace umbra::os
