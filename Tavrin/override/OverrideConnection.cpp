#include "Tavrin/override/OverrideConnection.h"

#include "Tavrin/override/TavrinController.h"

#include <atomic>

namespace tavrin::OverrideConnection {

namespace {
std::atomic<IoConnect> gConnection{0};
std::atomic<SignalSafeScalarCall> gCall{nullptr};
static_assert(std::atomic<IoConnect>::is_always_lock_free);
static_assert(std::atomic<SignalSafeScalarCall>::is_always_lock_free);
} // namespace

void publish(IoConnect connection, SignalSafeScalarCall call) noexcept {
    gCall.store(call);
    gConnection.store(connection);
}

void withdraw() noexcept {
    gConnection.store(0);
}

IoConnect current() noexcept {
    return gConnection.load();
}

void clearFromSignalHandler() noexcept {
    const IoConnect connection = gConnection.load();
    const SignalSafeScalarCall call = gCall.load();
    if (connection != 0 && call != nullptr) {
        (void)call(connection, TavrinController::kSetOverrideSelector, 0);
    }
}

} // namespace tavrin::OverrideConnection
