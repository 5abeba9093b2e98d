// CPU use and wake-ups of a running lid progress driver on its real worker thread, measured with getrusage over a
// wall-clock stretch. "gated": Option up, the gate keeps the sensor shut; "sampling": on-demand off, one read per tick;
// "off": the gesture switched off; "paused": sampling paused (the lid shut); "stopped": started, then stopped before
// the stretch; "queue": no driver, the sampler's worker queue alone with an empty handler at its rate and leeway;
// "none": no driver, the cost of the measuring process itself.
// Usage: umbrakit_sampler_idle [seconds=10] [gated|sampling|off|paused|stopped|queue|none]
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "UmbraKit/sensing/SteadyUptime.h"
#include "UmbraKit/sensing/ThreadSerialQueue.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace umbra;
using namespace umbra::testing;

// Scheduler run time of the whole process, in nanoseconds of precision.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// User plus system time as the kernel accounts it (what getrusage and /usr/bin/time report).
double rusageSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// Voluntary context switches of the whole process (every thread): each is a sleep that something ended, a wake-up.
long voluntarySwitches() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_nvcsw;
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
    const std::string mode = argc > 2 ? argv[2] : "gated";
    const bool sampling = mode == "sampling";
    const bool queueAlone = mode == "queue";
    const bool none = mode == "none" || queueAlone;
    const bool known = sampling || none || mode == "gated" || mode == "off" || mode == "paused" || mode == "stopped";
    if (!(seconds > 0.0) || !known) {
        std::fprintf(stderr, "usage: %s [seconds] [gated|sampling|off|paused|stopped|queue|none]\n", argv[0]);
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
    driver->setEnabled(mode != "off");
    driver->setSamplingPaused(mode == "paused");
    if (!none) {
        driver->start();
    }
    if (mode == "stopped") {
        driver->stop();
    }
    std::unique_ptr<ThreadSerialQueue> queue;
    if (queueAlone) {
        queue = std::make_unique<ThreadSerialQueue>("queue alone");
        const auto period = std::chrono::duration<double>(1.0 / LidProgressDriver::samplesPerSecond);
        // The observer's period and leeway.
        queue->startTimer(std::chrono::duration_cast<std::chrono::nanoseconds>(period), std::chrono::milliseconds(2),
                          [] {});
    }
    // Past the first ticks (a switched-off or paused sampler goes to sleep on its first one).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = processCpuSeconds();
    const double ru0 = rusageSeconds();
    const long switches0 = voluntarySwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The main thread's own sleep ends with one switch; it is taken off.
    const long wakeUps = voluntarySwitches() - switches0 - 1;
    const double cpu = processCpuSeconds() - cpu0;
    const double ru = rusageSeconds() - ru0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    driver->stop();
    queue.reset();

    const long reads = hid.device().readsBySession.empty() ? 0 : hid.device().readsBySession[0];
    std::printf("mode=%s wall=%.3fs cpu=%.6fs core=%.4f%% rusage=%.6fs wake-ups=%ld reads=%ld posts=%ld\n",
                mode.c_str(), wall, cpu, 100.0 * cpu / wall, ru, wakeUps, reads, main.posts.load());
    return 0;
}
