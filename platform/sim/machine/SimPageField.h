#pragma once

#include <atomic>
#include <cstdint>

// Access to the fields of a mapped shared page (SimSharedPage), shared by the devices that keep one.
namespace tavrin::simpage {

// Other processes and signal handlers change a page at any time, so every field after its header is read and
// written only through this.
template <class T> std::atomic_ref<T> field(T& value) {
    return std::atomic_ref<T>(value);
}

// Takes one from a positive counter shared by every process; false when it is zero. Lock-free, so signal handlers
// may call it.
inline bool consume(std::int32_t& counter) {
    static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free, "signal handlers need lock-free atomics");
    auto a = field(counter);
    std::int32_t v = a.load();
    while (v > 0) {
        if (a.compare_exchange_weak(v, v - 1)) {
            return true;
        }
    }
    return false;
}

} // namespace tavrin::simpage
