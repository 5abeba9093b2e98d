// Real worker threads: run these under -fsanitize=thread and -fsanitize=address as well (TAVRIN_TSAN, TAVRIN_SANITIZE).
#include "UmbraKit/os/WakeWord.h"
#include "UmbraKit/sensing/LidAngleObserver.h"
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "UmbraKit/sensing/SteadyUptime.h"
#include "UmbraKit/sensing/ThreadSerialQueue.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace umbra {
namespace {

using namespace std::chrono_literals;
using namespace umbra::testing;

// Waits (really) until pred holds; false after a generous deadline, so a hang shows as a failure, not a timeout.
template <class Pred> bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A lid-angle device that any thread may steer while the sampler reads it.
class SharedHid final : public LidAngleHid {
public:
    std::atomic<unsigned> angle{100};
    std::atomic<bool> failing{false};
    std::atomic<int> reads{0};
    std::atomic<int> sessions{0}; // open sessions: 0 once every sensor, and so every observer, is gone

    std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching&) override {
        return std::make_unique<Device>(*this);
    }
    // A released observer may finish its last tick on its own thread; the test's objects must outlive that.
    bool allClosed() {
        return eventually([this] { return sessions.load() == 0; });
    }

private:
    class Device final : public LidAngleHidDevice {
    public:
        explicit Device(SharedHid& hid) : hid_(hid) { hid_.sessions.fetch_add(1); }
        ~Device() override { hid_.sessions.fetch_sub(1); }
        HidReturn getReport(HidReportType, std::uint32_t, std::uint8_t* report, std::size_t& length) override {
            hid_.reads.fetch_add(1);
            if (hid_.failing.load()) {
                return static_cast<HidReturn>(0xE00002ED);
            }
            const unsigned a = hid_.angle.load();
            report[0] = 1;
            report[1] = static_cast<std::uint8_t>(a & 0xFF);
            report[2] = static_cast<std::uint8_t>(a >> 8);
            length = 3;
            return kHidSuccess;
        }

    private:
        SharedHid& hid_;
    };
};

// The worker's sleep: a wake that comes between reading the word and sleeping is not lost, a deadline ends a sleep,
// and a wake from another thread ends one without a deadline.
TEST(WakeWord, NoWakeIsLostAndADeadlineOrAWakeEndsTheSleep) {
    using Steady = std::chrono::steady_clock;
    os::WakeWord word;
    const std::uint32_t seen = word.value();
    word.wake();
    auto start = Steady::now();
    word.waitUntil(seen, Steady::now() + std::chrono::seconds(10));
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));

    start = Steady::now();
    word.waitUntil(word.value(), start + std::chrono::milliseconds(20));
    EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(20));
    word.waitUntil(word.value(), start); // already past

    std::atomic<bool> woke{false};
    const std::uint32_t before = word.value();
    std::thread sleeper([&] {
        while (word.value() == before) {
            word.waitUntil(before, std::nullopt);
        }
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    word.wake();
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(ThreadSerialQueue, RunsTasksInOrderOnOneOtherThread) {
    ThreadSerialQueue queue("umbra.test");
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return order.size() == 100;
    }));
    std::lock_guard lock(m);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(ThreadSerialQueue, TimerFiresAtOnceAndCancelWaitsForAHandlerInFlight) {
    ThreadSerialQueue queue("umbra.test");
    std::atomic<int> fires{0};
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
    // A long period: the first event can only be the immediate one.
    queue.startTimer(std::chrono::hours(1), 2ms, [&] {
        inHandler = true;
        std::this_thread::sleep_for(50ms);
        fires.fetch_add(1);
        handlerDone = true;
    });
    ASSERT_TRUE(eventually([&] { return inHandler.load(); }));
    queue.cancelTimer();
    EXPECT_TRUE(handlerDone.load()) << "cancelTimer returned while the handler was still running";
    EXPECT_EQ(fires.load(), 1);
    queue.cancelTimer(); // harmless twice
}

TEST(ThreadSerialQueue, TasksQueuedBeforeReleaseStillRun) {
    std::atomic<int> ran{0};
    {
        ThreadSerialQueue queue("umbra.test");
        queue.async([] { std::this_thread::sleep_for(20ms); });
        for (int i = 0; i < 10; ++i) {
            queue.async([&] { ran.fetch_add(1); });
        }
    }
    EXPECT_EQ(ran.load(), 10);
}

struct ObserverFixture {
    SharedHid hid;
    SteadyUptime uptime;
    RecordingSystemLog log;
    std::atomic<int> samples{0};
    std::atomic<int> diags{0};

    std::shared_ptr<LidAngleObserver> make(double hz) {
        auto observer = LidAngleObserver::create(LidAngleSensor::create(hid), hz,
                                                 [this](double, double) { samples.fetch_add(1); }, {uptime, log});
        observer->setDiag([this](const std::string&) { diags.fetch_add(1); });
        return observer;
    }
};

TEST(LidAngleObserverThreads, StopEndsEveryCallbackAtOnce) {
    ObserverFixture f;
    auto observer = f.make(1000.0);
    observer->start();
    ASSERT_TRUE(eventually([&] { return f.samples.load() >= 20; }));
    observer->stop();
    const int after = f.samples.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(f.samples.load(), after);
}

TEST(LidAngleObserverThreads, ReleasingWhileTheTimerRunsStopsTheTicks) {
    ObserverFixture f;
    f.hid.failing = true; // also exercise the reopen and diagnostic paths
    for (int round = 0; round < 20; ++round) {
        auto observer = f.make(2000.0);
        observer->start();
        const int reads = f.hid.reads.load();
        ASSERT_TRUE(eventually([&] { return f.hid.reads.load() >= reads + 3; }));
        observer.reset(); // a tick in flight may finish; nothing runs after it
    }
    std::this_thread::sleep_for(5ms);
    const int reads = f.hid.reads.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(f.hid.reads.load(), reads);
    EXPECT_GT(f.diags.load(), 0);
    EXPECT_TRUE(f.hid.allClosed());
}

struct DriverFixture {
    SharedHid hid;
    FakeKeys keys;
    SteadyUptime uptime;
    ManualMainQueue main;
    RecordingSystemLog log;
    std::atomic<int> progress{0};
    std::atomic<int> diags{0};

    std::unique_ptr<LidProgressDriver> make() {
        auto driver = LidProgressDriver::create({hid, keys, uptime, main, log},
                                                [this](double, double) { progress.fetch_add(1); });
        driver->setRequireOptionActivation(false);
        driver->setOnDemandSampling(false);
        driver->setDiag([this](const std::string&) { diags.fetch_add(1); });
        return driver;
    }
};

TEST(LidProgressDriverThreads, DestroyingTheDriverWhileSamplingStopsEveryCallback) {
    DriverFixture f;
    std::atomic<bool> stopWiggling{false};
    std::thread wiggler([&] { // the lid moves while the sampler reads it
        unsigned a = 60;
        while (!stopWiggling) {
            f.hid.angle = a;
            a = a >= 110 ? 60 : a + 1;
            std::this_thread::sleep_for(200us);
        }
    });
    for (int round = 0; round < 5; ++round) {
        auto driver = f.make();
        driver->start();
        const int posted = static_cast<int>(f.main.pending());
        ASSERT_TRUE(eventually([&] { return static_cast<int>(f.main.pending()) >= posted + 3; }));
        f.main.drain();
        for (int i = 0; i < 50; ++i) { // the main thread keeps writing the tuning while the sampler reads it
            driver->setAngleOpen(120.0 + i % 5);
            driver->setGraceSeconds(1.0 + i % 3);
            (void)driver->activated();
        }
        driver.reset();
        const int seen = f.progress.load();
        const int diagSeen = f.diags.load();
        f.main.drain(); // calls queued before the destruction are dropped
        std::this_thread::sleep_for(10ms);
        f.main.drain();
        EXPECT_EQ(f.progress.load(), seen);
        EXPECT_EQ(f.diags.load(), diagSeen);
    }
    stopWiggling = true;
    wiggler.join();
    EXPECT_GT(f.progress.load(), 0);
    EXPECT_TRUE(f.hid.allClosed());
}

// A lid-angle device whose reads block until the test opens the latch (or 10 s pass, so a hang fails, not hangs).
class LatchedHid final : public LidAngleHid {
public:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int blocked = 0;
    std::atomic<int> returned{0};
    std::atomic<bool> closed{false};

    std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching&) override {
        return std::make_unique<Device>(*this);
    }
    bool waitUntilBlocked() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return blocked > 0; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }

private:
    class Device final : public LidAngleHidDevice {
    public:
        explicit Device(LatchedHid& hid) : hid_(hid) {}
        // The session may end on the sampling thread after the test let go of everything: the flag is the last touch.
        ~Device() override { hid_.closed.store(true); }
        HidReturn getReport(HidReportType, std::uint32_t, std::uint8_t* report, std::size_t& length) override {
            {
                std::unique_lock lock(hid_.m);
                ++hid_.blocked;
                hid_.cv.notify_all();
                hid_.cv.wait_for(lock, 10s, [&] { return hid_.open; });
            }
            report[1] = 100;
            length = 3;
            hid_.returned.fetch_add(1); // the read's last touch of the test's device
            return kHidSuccess;
        }

    private:
        LatchedHid& hid_;
    };
};

TEST(LidProgressDriverThreads, StoppingOrReleasingNeverWaitsForASensorRead) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "driver released" : "driver stopped");
        LatchedHid hid;
        FakeKeys keys;
        SteadyUptime uptime;
        ManualMainQueue main;
        RecordingSystemLog log;
        std::atomic<int> progress{0};
        auto driver =
            LidProgressDriver::create({hid, keys, uptime, main, log}, [&](double, double) { progress.fetch_add(1); });
        driver->setOnDemandSampling(false);
        {
            std::lock_guard lock(hid.m);
            hid.open = false;
        }
        driver->start();
        ASSERT_TRUE(hid.waitUntilBlocked());
        if (release) {
            driver.reset();
        } else {
            driver->stop();
        }
        EXPECT_EQ(hid.returned.load(), 0) << "the main thread waited for the device";
        hid.release();
        ASSERT_TRUE(eventually([&] { return hid.returned.load() == 1; }));
        std::this_thread::sleep_for(20ms);
        main.drain();
        EXPECT_EQ(hid.returned.load(), 1) << "no tick after the one in flight";
        if (release) {
            EXPECT_EQ(progress.load(), 0) << "the read in flight reported nothing after the release";
        }
        // The session closes on whichever thread lets go of the sensor last; the device must outlive that.
        driver.reset();
        ASSERT_TRUE(eventually([&] { return hid.closed.load(); }));
    }
}

TEST(LidProgressDriverThreads, RestartingNeverRunsTwoSamplersAtOnce) {
    DriverFixture f;
    auto driver = f.make();
    for (int i = 0; i < 200; ++i) {
        driver->start(); // each start replaces the observer; the engine's state is shared between them
        if (i % 3 == 0) {
            driver->cancelActivation();
        }
        if (i % 7 == 0) {
            driver->stop();
        }
    }
    ASSERT_TRUE(eventually([&] { return f.main.pending() > 0; }));
    driver.reset();
    f.main.drain();
    EXPECT_TRUE(f.hid.allClosed());
}

// The main thread flips the switches while the worker ticks and goes to sleep: no wake is lost, so the last state
// decides whether the sensor is read.
TEST(LidProgressDriverThreads, ASleepingSamplerWakesForEveryChangeOfItsSwitches) {
    DriverFixture f;
    f.keys.setOption(true); // on demand, Option down: read on every tick while switched on
    auto driver = f.make();
    driver->setOnDemandSampling(true);
    driver->start();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i) {
            driver->setEnabled(i % 2 == 0);
            driver->setSamplingPaused(i % 3 == 0);
        }
        const bool on = round % 2 == 0;
        driver->setSamplingPaused(false);
        driver->setEnabled(on);
        const int reads = f.hid.reads.load();
        if (on) {
            ASSERT_TRUE(eventually([&] { return f.hid.reads.load() >= reads + 2; })) << "round " << round;
        } else {
            std::this_thread::sleep_for(40ms); // at most the tick in flight reads
            EXPECT_LE(f.hid.reads.load(), reads + 1) << "round " << round;
        }
        f.main.drain();
    }
    driver.reset();
    f.main.drain();
    EXPECT_TRUE(f.hid.allClosed());
}

TEST(LidProgressDriverThreads, DriverReleasedFromItsOwnDiagnostic) {
    DriverFixture f;
    f.hid.failing = true; // the second failed read sends the fresh-session text
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<LidProgressDriver> holder = f.make();
    bool released = false;
    holder->setDiag([&](const std::string&) {
        std::unique_ptr<LidProgressDriver> victim;
        {
            std::lock_guard lock(m);
            victim = std::move(holder);
        }
        victim.reset(); // on the sampling queue: must neither deadlock nor touch freed memory
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    });
    {
        std::lock_guard lock(m);
        holder->start();
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return released; }));
    lock.unlock();
    const int reads = f.hid.reads.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_LE(f.hid.reads.load(), reads + 1);
    EXPECT_TRUE(f.hid.allClosed());
}

} // namespace
} // namespace umbra
