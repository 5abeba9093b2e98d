/*
 * Switches the root domain's lid-sleep override on and off over a user-client connection. open()
 * keeps a service and connection pair that set() and clear() need, and both return false without
 * it. Ordinary writes go through callOverride(), which also keeps isSet_ in step, while
 * clearAfresh() opens and drops a pair of its own. The signal path bypasses the object: it takes a
 * connection number and the call pointer that open() stored.
 */
#include "platform/macshaped/RootDomainLidSleepOverride.h"

#include <atomic>

namespace tavrin {

namespace {

// The root domain's scalar call for the signal handlers, stored where they can reach it next to the published
// connection number.
std::atomic<SignalSafeScalarCall> gScalarCall{nullptr};
// A handler can interrupt a thread in the middle of an atomic access, so a lock hidden inside the
// atomic could deadlock.
static_assert(std::atomic<SignalSafeScalarCall>::is_always_lock_free);

void clearFromSignal(std::uint64_t connection) noexcept {
    const SignalSafeScalarCall call = gScalarCall.load();
    if (connection != 0 && call != nullptr) {
        (void)call(static_cast<IoConnect>(connection), RootDomainLidSleepOverride::kSetOverrideSelector, 0);
    }
}

} // namespace

RootDomainLidSleepOverride::~RootDomainLidSleepOverride() {
    close();
}

KernReturn RootDomainLidSleepOverride::callOverride(IoConnect connection, std::uint64_t value) {
    const std::uint64_t input[1] = {value};
    const KernReturn result = rootDomain_.callScalarMethod(connection, kSetOverrideSelector, input, 1);
    // A failed call leaves the flag at the last value that was accepted.
    if (result == kKernSuccess) {
        isSet_ = value != 0;
    }
    return result;
}

std::optional<RootDomainLidSleepOverride::Opened> RootDomainLidSleepOverride::openConnection() {
    const IoService root = rootDomain_.matchingService(kServiceClass);
    if (root == 0) {
        return std::nullopt;
    }
    IoConnect connection = 0;
    // A zero connection counts as failure even with a success code, because 0 means "not open"
    // throughout this class.
    if (rootDomain_.open(root, kUserClientType, connection) != kKernSuccess || connection == 0) {
        rootDomain_.release(root);
        return std::nullopt;
    }
    return Opened{root, connection};
}

bool RootDomainLidSleepOverride::open() {
    if (connection_ != 0) {
        return true;
    }
    const std::optional<Opened> opened = openConnection();
    if (!opened) {
        return false;
    }
    root_ = opened->root;
    connection_ = opened->connection;
    gScalarCall.store(rootDomain_.signalSafeScalarCall());
    return true;
}

void RootDomainLidSleepOverride::close() {
    if (connection_ == 0) {
        return;
    }
    rootDomain_.close(connection_);
    rootDomain_.release(root_);
    connection_ = 0;
    root_ = 0;
}

bool RootDomainLidSleepOverride::set() {
    return connection_ != 0 && callOverride(connection_, 1) == kKernSuccess;
}

bool RootDomainLidSleepOverride::clear() {
    return connection_ != 0 && callOverride(connection_, 0) == kKernSuccess;
}

bool RootDomainLidSleepOverride::clearAfresh() {
    const std::optional<Opened> opened = openConnection();
    if (!opened) {
        return false;
    }
    // Leaves connection_ untouched, yet success still resets isSet_; both handles are given back
    // whatever the result.
    const KernReturn result = callOverride(opened->connection, 0);
    rootDomain_.close(opened->connection);
    rootDomain_.release(opened->root);
    return result == kKernSuccess;
}

SignalSafeOverrideClear RootDomainLidSleepOverride::signalSafeClear() const {
    return &clearFromSignal;
}

} // namespace tavrin
