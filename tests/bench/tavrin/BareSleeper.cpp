// The floor the running application's idle cost is compared with: one thread that sleeps 1/30 s in a loop and does
// nothing else, for the given number of seconds. The main thread only waits for it.
//   tavrin_bare_sleeper SECONDS
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::thread sleeper([seconds] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(33'333));
        }
    });
    sleeper.join();
    return 0;
}
