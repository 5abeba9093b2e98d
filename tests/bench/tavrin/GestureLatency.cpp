// Sensor sample to lid-sleep override during the Option-and-close gesture, on a running application: each round
// holds Option, closes the lid from 110 to 108 degrees at the sensor's pace, then writes the activating 107 and
// watches the root domain's override flag until it is set. The figure includes the wait for the sampler's next tick
// (up to one sample period), the driver's work, the post to the main thread and the arm.
//   TAVRIN_SIM_DIR=... tavrin_gesture_latency [ROUNDS]
#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "platform/sim/machine/SimStateDirectory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

void option(tavrin::SimModifierKeysDevice& keys, bool down) {
    keys.setKeys(umbra::EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, down);
    keys.setKeys(umbra::EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, down);
}

template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(200us);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::string error;
    auto machine = tavrin::SimMachine::open(tavrin::simStateDirectory(), error);
    std::shared_ptr<tavrin::SimLidAngleDevice> lid;
    std::shared_ptr<tavrin::SimModifierKeysDevice> keys;
    std::shared_ptr<tavrin::SimRootDomainDevice> root;
    if (machine) {
        lid = tavrin::SimLidAngleDevice::open(machine, error);
        keys = tavrin::SimModifierKeysDevice::open(machine, error);
        root = std::shared_ptr<tavrin::SimRootDomainDevice>(tavrin::SimRootDomainDevice::open(machine, error));
    }
    if (!lid || !keys || !root) {
        std::fprintf(stderr, "tavrin_gesture_latency: %s\n", error.c_str());
        return 1;
    }
    if (!tavrin::SimChannelClient::listenerPid(*machine)) {
        std::fprintf(stderr, "tavrin_gesture_latency: no application is running on this machine\n");
        return 1;
    }

    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        option(*keys, false);
        lid->setAngle(110);
        if (!waitFor([&] { return !root->overrideSet(); }, 3000ms)) {
            std::fprintf(stderr, "tavrin_gesture_latency: the override is still set before round %d\n", r);
            return 1;
        }
        std::this_thread::sleep_for(150ms); // a clean release
        option(*keys, true);
        std::this_thread::sleep_for(300ms); // held long enough to be trusted
        lid->setAngle(109);
        std::this_thread::sleep_for(33ms);
        lid->setAngle(108);
        // Not in step with the sampler: the activating sample lands anywhere within its period.
        std::this_thread::sleep_for(std::chrono::microseconds(33'333 + (r * 7'919) % 33'333));
        const auto written = Clock::now();
        lid->setAngle(107);
        if (!waitFor([&] { return root->overrideSet(); }, 1000ms)) {
            std::fprintf(stderr, "tavrin_gesture_latency: round %d did not arm\n", r);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
        // Withdraw: Option up and the lid 18 degrees back up, which undoes the activation and disarms.
        option(*keys, false);
        lid->setAngle(125);
    }
    option(*keys, false);
    lid->setAngle(110);

    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    double sum = 0;
    for (double v : ms) {
        sum += v;
    }
    std::printf("rounds %zu  min %.1f ms  median %.1f ms  mean %.1f ms  p90 %.1f ms  max %.1f ms\n", ms.size(),
                ms.front(), at(0.5), sum / ms.size(), at(0.9), ms.back());
    return 0;
}
