// CPU use of a running lid progress driver on its real worker thread, measured with getrusage over a wall-clock
// stretch. Usage: umbrakit_sampler_idle [seconds=10] [gated|sampling]
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "UmbraKit/sensing/SteadyUptime.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace umbra;
using namespace umbra::testing;

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// Counts deliveries and drops them; the main thread of this program only sleeps.
class CountingMainQueue final : public MainQueue {
public:
    std::atomic<long> posts{0};
    void post(std::function<void()>) override { posts.fetch_add(1, std::memory_order_relaxed); }
};

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const bool sampling = argc > 2 && std::strcmp(argv[2], "sampling") == 0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds] [gated|sampling]\n", argv[0]);
        return 2;
    }

    FakeHid hid;
    hid.device().setAngle(100);
    FakeKeys keys; // Option up: on-demand sampling keeps the sensor untouched
    SteadyUptime uptime;
    CountingMainQueue main;
    RecordingSystemLog log;
    auto driver = LidProgressDriver::create({hid, keys, uptime, main, log}, [](double, double) {});
    driver->setOnDemandSampling(!sampling);

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    driver->start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    driver->stop();
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    const long reads = hid.device().readsBySession.empty() ? 0 : hid.device().readsBySession[0];
    std::printf("mode=%s wall=%.3fs cpu=%.6fs core=%.4f%% reads=%ld posts=%ld\n", sampling ? "sampling" : "gated", wall,
                cpu, 100.0 * cpu / wall, reads, main.posts.load());
    return 0;
}
