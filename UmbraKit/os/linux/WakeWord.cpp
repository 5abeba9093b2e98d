#include "UmbraKit/os/WakeWord.h"

#include <atomic>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace umbra::os {

// A futex: the sleep is one FUTEX_WAIT_BITSET, whose timeout is an absolute time on CLOCK_MONOTONIC, the clock of
// std::chrono::steady_clock here.
struct WakeWord::State {
    std::atomic<std::uint32_t> word{0};
};

WakeWord::WakeWord() : state_(std::make_unique<State>()) {}
WakeWord::~WakeWord() = default;

std::uint32_t WakeWord::value() const {
    return state_->word.load(std::memory_order_acquire);
}

void WakeWord::waitUntil(std::uint32_t seen, Deadline deadline) {
    timespec at{};
    if (deadline) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        if (ns <= 0) {
            return;
        }
        at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    // Returns at the deadline, on a wake, on a signal, or at once when the word has moved on: the caller checks again
    // in every case.
    ::syscall(SYS_futex, &state_->word, FUTEX_WAIT_BITSET_PRIVATE, seen, deadline ? &at : nullptr, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void WakeWord::wake() {
    state_->word.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, &state_->word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace umbra::os
