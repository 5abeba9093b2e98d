#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace umbra::os {

// A word one thread sleeps on until a deadline or until another thread wakes it. A sleep that runs out costs one
// system call, so a periodic worker wakes once per period; one file per OS.
//
// The sleeper reads value() while it still holds the lock that guards what it waits for, then releases the lock
// and calls waitUntil() with that value; a waker changes that state under the lock and calls wake() afterwards. A
// wake between the two is never lost: the word has moved on, and waitUntil() returns at once.
class WakeWord {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    WakeWord();
    ~WakeWord();
    WakeWord(const WakeWord&) = delete;
    WakeWord& operator=(const WakeWord&) = delete;

    std::uint32_t value() const;
    // Sleeps while the word still holds seen, until the deadline (none: until woken). May return early.
    void waitUntil(std::uint32_t seen, Deadline deadline);
    // Moves the word on and wakes the sleeper, if any.
    void wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace umbra::os
