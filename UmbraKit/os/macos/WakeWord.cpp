#include "UmbraKit/os/WakeWord.h"

#include <condition_variable>
#include <mutex>

namespace umbra::os {

// Darwin has no public address wait with a deadline on every supported release; its condition variable's timed
// wait is one kernel wait per sleep.
struct WakeWord::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t word = 0;
};

WakeWord::WakeWord() : state_(std::make_unique<State>()) {}
WakeWord::~WakeWord() = default;

std::uint32_t WakeWord::value() const {
    std::lock_guard lock(state_->mutex);
    return state_->word;
}

void WakeWord::waitUntil(std::uint32_t seen, Deadline deadline) {
    std::unique_lock lock(state_->mutex);
    const auto moved = [&] { return state_->word != seen; };
    if (deadline) {
        state_->changed.wait_until(lock, *deadline, moved);
    } else {
        state_->changed.wait(lock, moved);
    }
}

void WakeWord::wake() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->word;
    }
    state_->changed.notify_one();
}

} // namespace umbra::os
