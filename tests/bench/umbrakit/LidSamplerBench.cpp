// Cost of one observer tick of the lid progress driver: gated (Option up, on-demand sampling: no sensor read) and
// sampling (a read, the filters, progress and the post to the main queue).
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace umbra;
using namespace umbra::testing;

// Runs posted calls at once: a sampling tick is measured with its delivery.
class InlineMainQueue final : public MainQueue {
public:
    void post(std::function<void()> fn) override { fn(); }
};

// A device that answers at once with a fixed report, so that the figures are the sampler's own.
class LeanHid final : public LidAngleHid {
public:
    std::uint8_t lo = 100;
    long reads = 0;
    std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching&) override {
        return std::make_unique<Device>(*this);
    }

private:
    class Device final : public LidAngleHidDevice {
    public:
        explicit Device(LeanHid& hid) : hid_(hid) {}
        HidReturn getReport(HidReportType, std::uint32_t, std::uint8_t* report, std::size_t& length) override {
            ++hid_.reads;
            report[0] = 1;
            report[1] = hid_.lo;
            report[2] = 0;
            length = 3;
            return kHidSuccess;
        }

    private:
        LeanHid& hid_;
    };
};

struct Rig {
    LeanHid hid;
    FakeKeys keys;
    ManualUptime uptime;
    InlineMainQueue main;
    RecordingSystemLog log;
    ManualSerialQueue* queue = nullptr;
    std::unique_ptr<LidProgressDriver> driver;
    double lastProgress = 0;

    explicit Rig(bool onDemand) {
        driver = LidProgressDriver::create({hid, keys, uptime, main, log,
                                            [this] {
                                                auto q = std::make_unique<ManualSerialQueue>();
                                                queue = q.get();
                                                return q;
                                            }},
                                           [this](double p, double) { lastProgress = p; });
        driver->setOnDemandSampling(onDemand);
        driver->start();
    }
    void tick() {
        uptime.now = uptime.now + 1.0 / 30;
        queue->fire();
    }
};

void BM_GatedTick(benchmark::State& state) {
    Rig rig(true);
    rig.keys.setOption(false);
    for (auto _ : state) {
        rig.tick();
    }
    if (rig.hid.reads != 0) {
        state.SkipWithError("a gated tick read the sensor");
    }
}
BENCHMARK(BM_GatedTick);

void BM_SamplingTick(benchmark::State& state) {
    Rig rig(false);
    rig.driver->setRequireOptionActivation(false);
    unsigned angle = 60;
    for (auto _ : state) {
        rig.hid.lo = static_cast<std::uint8_t>(angle); // the lid moves, so that stillness never withdraws progress
        angle = angle >= 110 ? 60 : angle + 1;
        rig.tick();
    }
    benchmark::DoNotOptimize(rig.lastProgress);
}
BENCHMARK(BM_SamplingTick);

} // namespace

BENCHMARK_MAIN();
