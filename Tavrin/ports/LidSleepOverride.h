#pragma once

#include "Tavrin/ports/Registration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// A clear that a signal handler may make: no allocation, no locks, only async-signal-safe system calls. It receives
// the number published next to it (LidSleepOverride::signalSafeHandle()).
using SignalSafeOverrideClear = void (*)(std::uint64_t handle) noexcept;

// What the platform learns about a set override after set() confirmed it, with a sentence for the user.
struct OverrideStanding {
    enum class Change {
        // Still set, but the machine does not honour it for now: closing the lid would put it to sleep.
        notHonoured,
        // Honoured again (the cause went, or the platform took it again).
        honouredAgain,
        // Gone, or its safeties blind, and the platform could not restore them: the owner must disarm.
        lost,
    };
    Change change;
    std::string reason;
};

// Whether closing the lid puts the machine to sleep: the override, while set, keeps it awake. The state may
// outlive the process (kernel state) or end with it (a held lock); either way every clear path below must work.
// Main thread, except signalSafeClear().
class LidSleepOverride {
public:
    LidSleepOverride() = default;
    LidSleepOverride(const LidSleepOverride&) = delete;
    LidSleepOverride& operator=(const LidSleepOverride&) = delete;
    virtual ~LidSleepOverride() = default;

    // Acquires what set() and clear() use (the primary means). False when the machine offers no override.
    virtual bool open() = 0;
    // Gives back what open() acquired; clears nothing.
    virtual void close() = 0;

    // Sets the override; while set, re-sends it. False when it is not confirmed; refusal() may say why.
    virtual bool set() = 0;
    // One clear through the primary means.
    virtual bool clear() = 0;
    // One clear through means of its own, relying on nothing open() or set() hold: the fallback of a failing
    // primary and the clear of what a dead instance left behind.
    virtual bool clearAfresh() = 0;
    // Whether the last confirmed change set the override.
    virtual bool isSet() const = 0;

    // The clear for signal handlers and its number, valid from a successful open() until close().
    virtual SignalSafeOverrideClear signalSafeClear() const = 0;
    virtual std::uint64_t signalSafeHandle() const = 0;

    // Why the last set() was refused, in a sentence for the user (what to change and where); empty when a set
    // simply failed or succeeded.
    virtual std::string refusal() const { return {}; }

    // Calls handler on the main thread with every change of a set override's standing until the registration is
    // destroyed. None where an override, once set, stands until it is cleared.
    virtual std::unique_ptr<Registration> observeStanding(std::function<void(const OverrideStanding&)> handler) {
        (void)handler;
        return nullptr;
    }
};

} // namespace tavrin
