// The floor the running application's idle cost is compared with: one thread that sleeps 1/30 s in a loop and does
// nothing else, for the given number of seconds. The main thread only waits for it.
//   tavrin_bare_sleeper SECONDS [sleep|deadline]
// "sleep" (the default, the comparator of measure-gesture.sh) sleeps with std::this_thread::sleep_for; "deadline"
// waits as the lid sampler's worker does, one absolute-deadline wait on a WakeWord per period with the sampler's
// 2 ms timer leeway, so that the wait primitive's own cost can be read against the plain sleep.
#include "UmbraKit/os/WakeWord.h"
#include "UmbraKit/os/WorkerThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto period = std::chrono::microseconds(33'333);

void sleepLoop(Clock::time_point end) {
    while (Clock::now() < end) {
        std::this_thread::sleep_for(period);
    }
}

// The phase is kept as the sampler's queue keeps it: the next deadline is a whole number of periods on.
void deadlineLoop(Clock::time_point end) {
    umbra::os::applyTimerLeeway(std::chrono::milliseconds(2));
    umbra::os::WakeWord word;
    auto next = Clock::now();
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (now < next) {
            word.waitUntil(word.value(), next);
            continue;
        }
        next += period * ((now - next) / period + 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string mode = argc > 2 ? argv[2] : "sleep";
    if (mode != "sleep" && mode != "deadline") {
        std::fprintf(stderr, "usage: %s [seconds] [sleep|deadline]\n", argv[0]);
        return 2;
    }
    std::thread sleeper([seconds, mode] {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        mode == "sleep" ? sleepLoop(end) : deadlineLoop(end);
    });
    sleeper.join();
    return 0;
}
