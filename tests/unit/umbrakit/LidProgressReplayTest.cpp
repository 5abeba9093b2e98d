// Replays pseudo-random streams of lid angles, dead reads, Option presses, tuning changes, cancels, stops and restarts
// through the driver and compares every callback with the outputs recorded from an earlier build, so that a change of
// the driver's inner structure cannot change what it reports. Record anew (only for an intended change of behaviour)
// with
//   TAVRIN_RECORD_LID_REPLAY=<file> build/tests/unit/umbrakit/umbrakit_unit_tests --gtest_filter='LidProgressReplay*'
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "core/FileIO.h"
#include "fakes/TestDirectories.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace umbra {
namespace {

using namespace umbra::testing;

// splitmix64: the same numbers on every platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// One stream: the driver's callbacks as lines, in the order they ran.
std::string replay(std::uint64_t seed, bool onDemand, int steps) {
    FakeHid hid;
    FakeKeys keys;
    ManualUptime uptime;
    ManualMainQueue main;
    RecordingSystemLog log;
    ManualSerialQueue* queue = nullptr;
    std::string out;
    LidProgressDriver::Environment env{hid, keys, uptime, main, log, [&queue] {
                                           auto q = std::make_unique<ManualSerialQueue>();
                                           queue = q.get();
                                           return q;
                                       }};
    auto driver = LidProgressDriver::create(
        env, [&out](double p, double a) { out += "P " + number(p) + " " + number(a) + "\n"; });
    driver->setOnDemandSampling(onDemand);
    driver->setOnActivation([&out](bool on) { out += on ? "A1\n" : "A0\n"; });
    driver->setDiag([&out](const std::string& s) { out += "D " + s + "\n"; });
    driver->start();

    Random random(seed);
    int stoppedSteps = 0; // left until the driver, stopped, starts again; its queue is gone meanwhile
    int angle = 110;
    bool option = false;
    int holdSteps = 0; // the lid held nearly still, as a hand pausing half-way
    int deadSteps = 0; // the sensor not answering, long enough to reach its reopen and report milestones
    for (int step = 0; step < steps; ++step) {
        const int roll = random.below(1000);
        if (holdSteps > 0) {
            --holdSteps;
            angle = std::clamp(angle + random.below(3) - 1, 0, 140);
        } else if (roll < 15) {
            holdSteps = 10 + random.below(70);
        } else if (roll < 20) {
            angle = std::clamp(angle + random.below(81) - 40, 0, 140); // a jump the filter may refuse
        } else if (roll < 30) {
            hid.device().setAngle(400 + random.below(100)); // not an angle at all
        } else {
            // Mostly closing, as a gesture does, with reopening now and then.
            angle = std::clamp(angle + random.below(9) - 5, 0, 140);
        }
        if (roll >= 30) {
            hid.device().setAngle(static_cast<unsigned>(angle));
        }
        if (deadSteps > 0) {
            --deadSteps;
        } else if (roll >= 30 && roll < 32) {
            deadSteps = 1 + random.below(100);
        }
        hid.device().rc = deadSteps > 0 ? static_cast<HidReturn>(0xE00002ED) : kHidSuccess;
        if (random.below(100) < 7) {
            option = !option;
            keys.setOption(option);
        } else if (random.below(100) < 3) {
            keys.hid = !keys.hid.load(); // the two key states disagree for a while
        }
        switch (random.below(120)) {
        case 0:
            driver->setEnabled(!driver->enabled());
            break;
        case 1:
            driver->recalibrate();
            break;
        case 2:
            driver->setAutoCalibrateOpen(!driver->autoCalibrateOpen());
            break;
        case 3:
            driver->setFrontLoad(1.0 + random.below(4) * 0.5);
            break;
        case 4:
            driver->setRequireOptionActivation(!driver->requireOptionActivation());
            break;
        case 5:
            driver->setSamplingPaused(!driver->samplingPaused());
            break;
        case 6:
            driver->setGraceSeconds(random.below(2) == 0 ? 0.5 : 2.0);
            break;
        case 7:
            driver->setActivationDegrees(2.0 + random.below(4));
            break;
        case 8:
            driver->setReverseCancelDegrees(random.below(2) == 0 ? 8.0 : 15.0);
            break;
        case 9:
            driver->setAngleClosed(20.0 + random.below(3) * 5.0);
            break;
        case 10:
            driver->cancelActivation();
            if (stoppedSteps == 0) {
                queue->runTasks();
            }
            break;
        case 11:
            if (stoppedSteps == 0) {
                driver->stop();
                stoppedSteps = 1 + random.below(30);
            }
            break;
        default:
            break;
        }
        // Ticks 1/32 s apart, with a long gap now and then.
        uptime.now = uptime.now + (random.below(40) == 0 ? 0.25 : 1.0 / 32);
        if (stoppedSteps > 0 && --stoppedSteps == 0) {
            driver->start(); // a new observer and queue; gesture state is kept
        }
        if (stoppedSteps == 0) {
            queue->fire();
        }
        main.drain();
    }
    return out;
}

struct Stream {
    std::uint64_t seed;
    bool onDemand;
};
constexpr Stream streams[] = {{1, true},  {2, true}, {3, false}, {4, true},
                              {5, false}, {6, true}, {7, true},  {8, false}};
constexpr int stepsPerStream = 1000;

std::string allStreams() {
    std::string text;
    for (const Stream& s : streams) {
        text += "# stream " + std::to_string(s.seed) + (s.onDemand ? " on-demand\n" : " always\n");
        text += replay(s.seed, s.onDemand, stepsPerStream);
    }
    return text;
}

TEST(LidProgressReplay, RecordedStreamsGiveTheRecordedOutputs) {
    const std::string actual = allStreams();
    if (const char* record = std::getenv("TAVRIN_RECORD_LID_REPLAY"); record != nullptr && *record != '\0') {
        ASSERT_TRUE(tavrin::FileIO::writeAtomically(record, actual).ok);
        GTEST_SKIP() << "recorded " << record;
    }
    const auto expected = tavrin::FileIO::readRegularFile(
        tavrin::testing::sourceDirectory() / "tests/unit/umbrakit/LidProgressReplay.expected", std::size_t{16} << 20);
    ASSERT_TRUE(expected.has_value());
    // Line by line, so that a failure names the first divergence instead of printing two large texts.
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < actual.size() && i < expected->size() && actual[i] == (*expected)[i]) {
        line += actual[i] == '\n';
        ++i;
    }
    if (i != actual.size() || i != expected->size()) {
        const auto lineAt = [](const std::string& text, std::size_t at) {
            const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
            const std::size_t begin = start == std::string::npos ? 0 : start + 1;
            return text.substr(begin, text.find('\n', begin) - begin);
        };
        FAIL() << "first difference at line " << line << "\n  expected: " << lineAt(*expected, i)
               << "\n  actual:   " << lineAt(actual, i);
    }
    EXPECT_GT(std::count(actual.begin(), actual.end(), 'A'), 0); // the streams do reach activations
}

} // namespace
} // namespace umbra
