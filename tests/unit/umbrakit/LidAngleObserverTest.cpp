#include "UmbraKit/sensing/LidAngleObserver.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace umbra {
namespace {

using namespace umbra::testing;

constexpr HidReturn kNotResponding = static_cast<HidReturn>(0xE00002ED);

struct ObserverRig {
    FakeHid hid;
    ManualUptime uptime;
    RecordingSystemLog log;
    std::shared_ptr<LidAngleSensor> sensor;
    std::shared_ptr<ManualSerialQueue> queue = std::make_shared<ManualSerialQueue>();
    std::shared_ptr<LidAngleObserver> observer;
    std::vector<std::pair<double, double>> samples;
    std::vector<std::string> diags;
    std::map<int, std::vector<std::string>> diagsAtFailure; // by failure count at the time of the text
    bool gateOpen = true;
    bool gateSleeps = false; // the gate says sleep, whatever gateOpen says
    int gateCalls = 0;
    int failures = 0;
    int reads = 0;

    explicit ObserverRig(bool withGate = true) {
        hid.device().setAngle(100);
        sensor = LidAngleSensor::create(hid);
        observer = LidAngleObserver::create(
            sensor, 30.0, [this](double t, double a) { samples.emplace_back(t, a); }, {uptime, log},
            std::make_unique<ForwardingQueue>(queue));
        observer->setDiag([this](const std::string& s) {
            diags.push_back(s);
            diagsAtFailure[failures].push_back(s);
        });
        if (withGate) {
            observer->setShouldSample([this] {
                ++gateCalls;
                if (gateSleeps) {
                    return LidAngleObserver::Gate::sleep;
                }
                return gateOpen ? LidAngleObserver::Gate::sample : LidAngleObserver::Gate::skip;
            });
        }
        observer->start();
    }
    void setFailing(bool failing) { hid.device().rc = failing ? kNotResponding : kHidSuccess; }
    // One timer event, 1/30 s after the previous one.
    void tick() {
        uptime.now = uptime.now + 1.0 / 30;
        const bool willRead = gateOpen && !gateSleeps && queue->timerActive();
        if (willRead && hid.device().rc != kHidSuccess) {
            ++failures;
        }
        queue->fire();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            tick();
        }
    }
    int sessionReads() const {
        int n = 0;
        for (int r : hid.devices[0]->readsBySession) {
            n += r;
        }
        return n;
    }
};

TEST(LidAngleObserver, RejectsUnusableRates) {
    FakeHid hid;
    ManualUptime uptime;
    RecordingSystemLog log;
    auto sensor = LidAngleSensor::create(hid);
    for (double hz :
         {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e-320, 1e7}) {
        SCOPED_TRACE(hz);
        EXPECT_EQ(LidAngleObserver::create(
                      sensor, hz, [](double, double) {}, {uptime, log}, std::make_unique<ManualSerialQueue>()),
                  nullptr);
    }
    EXPECT_EQ(LidAngleObserver::create(nullptr, 30.0, [](double, double) {}, {uptime, log}), nullptr);
}

TEST(LidAngleObserver, TimerRunsAtTheRateAndSamplesCarryElapsedTime) {
    ObserverRig rig(false);
    EXPECT_EQ(rig.queue->timerStarts(), 1);
    EXPECT_EQ(rig.queue->interval().count(), 33'333'333);
    EXPECT_EQ(rig.queue->leeway(), std::chrono::milliseconds(2));
    rig.observer->start(); // once per observer
    EXPECT_EQ(rig.queue->timerStarts(), 1);

    rig.uptime.now = 1000.5; // created at 1000
    rig.queue->fire();
    rig.hid.device().setAngle(272);
    rig.uptime.now = 1001.25;
    rig.queue->fire();
    ASSERT_EQ(rig.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.samples[0].first, 0.5);
    EXPECT_EQ(rig.samples[0].second, 100.0);
    EXPECT_DOUBLE_EQ(rig.samples[1].first, 1.25);
    EXPECT_EQ(rig.samples[1].second, 272.0);
}

TEST(LidAngleObserver, ClosedGateNeverReads) {
    ObserverRig rig;
    rig.gateOpen = false;
    rig.setFailing(true);
    rig.ticks(200);
    EXPECT_EQ(rig.sessionReads(), 0);
    EXPECT_TRUE(rig.samples.empty());
    EXPECT_TRUE(rig.diags.empty());
    EXPECT_TRUE(rig.log.entries().empty());
}

TEST(LidAngleObserver, FailureMilestonesAtThirtyHertz) {
    for (bool reopenWorks : {true, false}) {
        SCOPED_TRACE(reopenWorks ? "reopen succeeds" : "reopen fails");
        ObserverRig rig;
        rig.setFailing(true);
        rig.hid.device().opens = reopenWorks;
        const std::string outcome = reopenWorks ? "succeeded" : "failed";
        rig.ticks(200);

        const std::map<int, std::vector<std::string>> expected = {
            {2, {"sensor: fresh-session reopen " + outcome}},
            {10, {"sensor: 10 dead reads (~333ms)"}},
            {30, {"sensor: reopen " + outcome + " after 30 dead reads"}},
            {90, {"sensor: 90 dead reads (~3000ms); tilt gesture inactive"}},
        };
        EXPECT_EQ(rig.diagsAtFailure, expected);
        EXPECT_EQ(rig.hid.openAttempts, 3); // creation and two reopens
        EXPECT_EQ(rig.sessionReads(), 200); // the timer never stops
        const auto entries = rig.log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, SystemLogLevel::error);
        EXPECT_EQ(entries[0].category, "lid-angle");
        EXPECT_EQ(entries[0].message, "lid-angle sensor reads failing repeatedly; tilt gesture inactive");
    }
}

TEST(LidAngleObserver, FreshSessionReopenOnlyWithinTheFirstFourTicksOfAWindow) {
    // k good reads open the window, then failures: the second failure lands on window tick k + 2.
    for (int k = 0; k <= 4; ++k) {
        SCOPED_TRACE(k);
        ObserverRig rig;
        rig.ticks(k);
        rig.setFailing(true);
        rig.ticks(5);
        const bool expectReopen = k + 2 <= 4;
        EXPECT_EQ(rig.diagsAtFailure.count(2), expectReopen ? 1u : 0u);
        EXPECT_EQ(rig.hid.openAttempts, expectReopen ? 2 : 1);
    }
}

TEST(LidAngleObserver, RecoveryTexts) {
    struct Case {
        int failures;
        bool text;
        bool infoLog;
    };
    for (const Case c : {Case{9, false, false}, Case{10, true, false}, Case{89, true, false}, Case{90, true, true},
                         Case{150, true, true}}) {
        SCOPED_TRACE(c.failures);
        ObserverRig rig;
        rig.setFailing(true);
        rig.ticks(c.failures);
        rig.diags.clear();
        rig.setFailing(false);
        rig.tick();
        ASSERT_EQ(rig.samples.size(), 1u);
        const std::vector<std::string> want =
            c.text ? std::vector<std::string>{"sensor: recovered after " + std::to_string(c.failures) + " dead reads"}
                   : std::vector<std::string>{};
        EXPECT_EQ(rig.diags, want);
        bool info = false;
        for (const auto& e : rig.log.entries()) {
            if (e.level == SystemLogLevel::info) {
                EXPECT_EQ(e.message, "lid-angle sensor recovered");
                EXPECT_EQ(e.category, "lid-angle");
                info = true;
            }
        }
        EXPECT_EQ(info, c.infoLog);
    }
}

TEST(LidAngleObserver, RecoveryRearmsTheMidStreakReopen) {
    ObserverRig rig;
    rig.setFailing(true);
    rig.ticks(30);
    rig.setFailing(false);
    rig.tick();
    rig.setFailing(true);
    rig.failures = 0;
    rig.diagsAtFailure.clear();
    rig.ticks(30);
    // Same window, so no fresh-session reopen; the thirtieth failure reopens again.
    EXPECT_EQ(rig.diagsAtFailure.count(2), 0u);
    ASSERT_EQ(rig.diagsAtFailure.count(30), 1u);
    EXPECT_EQ(rig.diagsAtFailure[30][0], "sensor: reopen succeeded after 30 dead reads");
}

TEST(LidAngleObserver, ClosingTheGateMidStreakStartsTheCountAgain) {
    ObserverRig rig;
    rig.setFailing(true);
    rig.ticks(20);
    rig.gateOpen = false;
    rig.ticks(15);
    rig.gateOpen = true;
    rig.failures = 0;
    rig.diagsAtFailure.clear();
    rig.ticks(12);
    const std::map<int, std::vector<std::string>> expected = {
        {2, {"sensor: fresh-session reopen succeeded"}}, // a new window may try it again
        {10, {"sensor: 10 dead reads (~333ms)"}},        // counted from zero, not from 20
    };
    EXPECT_EQ(rig.diagsAtFailure, expected);
}

TEST(LidAngleObserver, ASleepingGateStopsTheTimerUntilWoken) {
    ObserverRig rig;
    rig.setFailing(true);
    rig.ticks(20);
    rig.gateSleeps = true;
    rig.ticks(50);
    EXPECT_EQ(rig.gateCalls, 21) << "the first sleeping tick stops the timer";
    EXPECT_FALSE(rig.queue->timerActive());
    EXPECT_EQ(rig.sessionReads(), 20);

    // A wake while the gate still says sleep: one tick asks it and the timer stops again.
    rig.observer->wake();
    EXPECT_TRUE(rig.queue->timerActive());
    rig.ticks(5);
    EXPECT_EQ(rig.gateCalls, 22);
    EXPECT_EQ(rig.queue->timerStarts(), 2);

    // Woken with the gate open: the sleep ended the streak like a closed gate, so the count starts from 0 and the
    // new window may try the fresh-session reopen again.
    rig.gateSleeps = false;
    rig.observer->wake();
    rig.observer->wake(); // a second wake of a running timer changes nothing
    EXPECT_EQ(rig.queue->timerStarts(), 3);
    rig.failures = 0;
    rig.diagsAtFailure.clear();
    rig.ticks(12);
    const std::map<int, std::vector<std::string>> expected = {
        {2, {"sensor: fresh-session reopen succeeded"}},
        {10, {"sensor: 10 dead reads (~333ms)"}},
    };
    EXPECT_EQ(rig.diagsAtFailure, expected);
    EXPECT_EQ(rig.sessionReads(), 32);
}

TEST(LidAngleObserver, AWakeDuringTheSleepingTickKeepsTheTimerRunning) {
    // The gate read the old state; the owner changed it and woke the observer before the tick went to sleep.
    ObserverRig rig(false);
    rig.observer->setShouldSample([&rig] {
        rig.observer->wake();
        return LidAngleObserver::Gate::sleep;
    });
    rig.queue->fire();
    EXPECT_TRUE(rig.queue->timerActive());
    EXPECT_EQ(rig.queue->timerStarts(), 1);
}

TEST(LidAngleObserver, StoppedOrReleasedObserversStayAsleepWhenWoken) {
    ObserverRig rig;
    rig.gateSleeps = true;
    rig.tick();
    rig.observer->stop();
    rig.observer->wake();
    EXPECT_FALSE(rig.queue->timerActive());
    EXPECT_EQ(rig.queue->timerStarts(), 1);
}

TEST(LidAngleObserver, StopAndReleaseEndTheTicks) {
    ObserverRig rig;
    rig.observer->stop();
    rig.observer->stop();
    rig.observer.reset();
    // A handler already in flight when the observer went finds it gone and does nothing.
    rig.queue->fire();
    EXPECT_EQ(rig.sessionReads(), 0);
    EXPECT_TRUE(rig.samples.empty());
}

TEST(LidAngleObserver, StopBeforeStartIsHarmlessAndEnqueueRunsOnTheQueue) {
    FakeHid hid;
    ManualUptime uptime;
    RecordingSystemLog log;
    auto queue = std::make_shared<ManualSerialQueue>();
    auto fwd = std::make_unique<ForwardingQueue>(queue);
    auto* fwdRaw = fwd.get();
    auto observer = LidAngleObserver::create(
        LidAngleSensor::create(hid), 30.0, [](double, double) {}, {uptime, log}, std::move(fwd));
    observer->stop();
    EXPECT_EQ(fwdRaw->cancels, 0);
    int ran = 0;
    observer->enqueue([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    queue->runTasks();
    EXPECT_EQ(ran, 1);
    observer->start();
    observer->stop();
    observer->stop();
    EXPECT_EQ(fwdRaw->cancels, 1);
}

} // namespace
} // namespace umbra
