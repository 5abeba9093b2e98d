/*
 * Keeps the clear function and its handle in two atomics that a signal handler can read without
 * taking a lock.
 */
#include "Tavrin/override/OverrideConnection.h"

#include <atomic>

namespace tavrin::OverrideConnection {

namespace {
std::atomic<std::uint64_t> gHandle{0};
std::atomic<SignalSafeOverrideClear> gClear{nullptr};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<SignalSafeOverrideClear>::is_always_lock_free);
} // namespace

void publish(SignalSafeOverrideClear clear, std::uint64_t handle) noexcept {
    // The function goes in before the handle and the handler loads the handle first, so one that
    // sees the new handle also finds its function.
    gClear.store(clear);
    gHandle.store(handle);
}

void withdraw() noexcept {
    gHandle.store(0);
}

std::uint64_t current() noexcept {
    return gHandle.load();
}

void clearFromSignalHandler() noexcept {
    const std::uint64_t handle = gHandle.load();
    const SignalSafeOverrideClear clear = gClear.load();
    if (handle != 0 && clear != nullptr) {
        clear(handle);
    }
}

} // namespace tavrin::OverrideConnection
