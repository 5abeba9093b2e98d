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

struct Rig {
    FakeHid hid;
    FakeKeys keys;
    ManualUptime uptime;
    InlineMainQueue main;
    RecordingSystemLog log;
    ManualSerialQueue* queue = nullptr;
    std::unique_ptr<LidProgressDriver> driver;
    double lastProgress = 0;

    explicit Rig(bool onDemand) {
        hid.device().setAngle(100);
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
    if (!rig.hid.device().readsBySession.empty()) {
        state.SkipWithError("a gated tick read the sensor");
    }
}
BENCHMARK(BM_GatedTick);

void BM_SamplingTick(benchmark::State& state) {
    Rig rig(false);
    rig.driver->setRequireOptionActivation(false);
    unsigned angle = 60;
    for (auto _ : state) {
        rig.hid.device().setAngle(angle); // the lid moves, so that stillness never withdraws progress
        angle = angle >= 110 ? 60 : angle + 1;
        rig.tick();
    }
    rig.hid.device().types.clear();
    rig.hid.device().ids.clear();
    benchmark::DoNotOptimize(rig.lastProgress);
}
BENCHMARK(BM_SamplingTick);

} // namespace

BENCHMARK_MAIN();
