/*
 * Steps LidProgressDriver through lid gestures with a hand-driven clock, sampling queue and main
 * queue, and checks the activation edges, progress values and diagnostic texts that come out. A
 * tick advances time, fires the sampling timer, then drains the main queue, where the callbacks
 * append to the rig's events and diags. By default a gesture needs Option seen up, then held until
 * its gate opens, and then enough closing from the baseline angle. Progress is then measured from
 * the activation angle. Results depend on the order and number of ticks, so inserting one in a
 * test can shift its expected numbers.
 */
#include "UmbraKit/sensing/LidProgressDriver.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace umbra {
namespace {

using namespace umbra::testing;

// Both callbacks go into one list, so that tests can check their relative order. on has meaning
// only for activation entries, progress and angle only for progress entries.
struct Event {
    enum class Kind { activation, progress } kind;
    bool on = false;
    double progress = 0;
    double angle = 0;
};

// The fakes are declared before driver and so outlive it: members are destroyed in reverse order,
// and the driver works on these same objects.
struct DriverRig {
    FakeHid hid;
    FakeKeys keys;
    ManualUptime uptime;
    ManualMainQueue main;
    RecordingSystemLog log;
    // Not owned: the factory passes the queue on and keeps only this alias. Each start() replaces
    // it, and after stop() it must not be used.
    ManualSerialQueue* queue = nullptr; // the running observer's
    int queuesMade = 0;
    std::vector<Event> events;
    std::vector<std::string> diags;
    std::unique_ptr<LidProgressDriver> driver;
    double step = 1.0 / 32; // exact in binary, so that stillness and hold times land on a known tick

    // The callbacks and the queue factory capture this, so a rig has to stay where it was built.
    // All callbacks are set before start(), so no early event is lost.
    explicit DriverRig(bool onDemand = true) {
        // Gives a plain tick() a valid angle to read before the first sample().
        hid.device().setAngle(110);
        LidProgressDriver::Environment env{hid, keys, uptime, main, log, [this] {
                                               auto q = std::make_unique<ManualSerialQueue>();
                                               queue = q.get();
                                               ++queuesMade;
                                               return q;
                                           }};
        driver = LidProgressDriver::create(env, [this](double p, double a) {
            events.push_back({Event::Kind::progress, false, p, a});
        });
        driver->setOnDemandSampling(onDemand);
        driver->setOnActivation([this](bool on) { events.push_back({Event::Kind::activation, on, 0, 0}); });
        driver->setDiag([this](const std::string& s) { diags.push_back(s); });
        driver->start();
    }

    void tick() {
        // Time moves first, so the reading belongs to the new instant. The drain comes last
        // because callbacks are only queued by fire(); without it events would lag behind.
        uptime.now = uptime.now + step;
        queue->fire();
        main.drain();
    }
    void sample(unsigned angle) {
        // This only sets what a read would return. With on-demand sampling and Option up the tick
        // may not read at all, so a sample need not produce an event.
        hid.device().setAngle(angle);
        tick();
    }
    // Option seen up, then held for three samples at angle: the gate is open on the third.
    void trustOptionAt(unsigned angle) {
        keys.setOption(false);
        tick();
        tick();
        keys.setOption(true);
        for (int i = 0; i < 3; ++i) {
            sample(angle);
        }
        // Only events are dropped; diags keeps everything reported so far.
        events.clear();
    }
    std::optional<Event> lastProgress() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == Event::Kind::progress) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // value() throws when no progress was reported, so a missing callback cannot pass for a
    // progress of 0.
    double progress() const { return lastProgress().value().progress; }
    int activations(bool on) const {
        int n = 0;
        for (const auto& e : events) {
            n += e.kind == Event::Kind::activation && e.on == on;
        }
        return n;
    }
    // Trusted at 110, then 109, 108, 107: activated at 107.
    void activateAt107() {
        // 107 is 110 less the default 3 activation degrees, so a test that changes that setting
        // cannot use this helper.
        trustOptionAt(110);
        for (unsigned a : {110u, 109u, 108u, 107u}) {
            sample(a);
        }
    }
};

TEST(LidProgressDriver, CreationNeedsTheSensor) {
    FakeHid hid;
    hid.devices.clear();
    FakeKeys keys;
    ManualUptime uptime;
    ManualMainQueue main;
    RecordingSystemLog log;
    EXPECT_EQ(LidProgressDriver::create({hid, keys, uptime, main, log}, [](double, double) {}), nullptr);
}

TEST(LidProgressDriver, ConfigDefaultsAndSetters) {
    DriverRig rig;
    auto& d = *rig.driver;
    // The arithmetic of the other tests rests on these defaults: 120 - 25 gives the span of 95
    // degrees that appears as a divisor, and 3, 15 and 2 set the angles and hold times they pick.
    EXPECT_EQ(d.angleOpen(), 120.0);
    EXPECT_EQ(d.angleClosed(), 25.0);
    EXPECT_FALSE(d.autoCalibrateOpen());
    EXPECT_EQ(d.frontLoad(), 1.0);
    EXPECT_EQ(d.graceSeconds(), 2.0);
    EXPECT_EQ(d.graceTolerance(), 2.0);
    EXPECT_TRUE(d.requireOptionActivation());
    EXPECT_EQ(d.activationDegrees(), 3.0);
    EXPECT_EQ(d.reverseCancelDegrees(), 15.0);
    EXPECT_TRUE(d.enabled());
    EXPECT_FALSE(d.samplingPaused());
    EXPECT_FALSE(d.activated());
    d.setAngleOpen(130);
    d.setActivationDegrees(5);
    d.setSamplingPaused(true);
    EXPECT_EQ(d.angleOpen(), 130.0);
    EXPECT_EQ(d.activationDegrees(), 5.0);
    EXPECT_TRUE(d.samplingPaused());
}

TEST(LidProgressDriver, OptionAndCloseActivatesAndDrivesProgress) {
    DriverRig rig;
    rig.trustOptionAt(110);
    // Samples before activation still report, but with progress 0: two degrees of closing are
    // short of the three needed.
    for (unsigned a : {110u, 109u, 108u}) {
        rig.sample(a);
        EXPECT_EQ(rig.progress(), 0.0) << a;
    }
    EXPECT_EQ(rig.activations(true), 0);
    rig.events.clear();

    rig.sample(107);
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].kind, Event::Kind::activation); // the edge comes before that sample's progress
    EXPECT_TRUE(rig.events[0].on);
    EXPECT_EQ(rig.events[1].kind, Event::Kind::progress);
    EXPECT_EQ(rig.events[1].progress, 0.0);
    EXPECT_EQ(rig.events[1].angle, 107.0);
    EXPECT_TRUE(rig.driver->activated());
    ASSERT_EQ(rig.diags.size(), 1u);
    EXPECT_EQ(rig.diags[0], "gesture: armed via tilt @107deg (closed 3deg) [hid=1 ses=1]");

    rig.sample(60);
    const double start = 13.0 / 95; // raw progress at activation
    EXPECT_NEAR(start, 0.137, 0.001);
    // Progress is rescaled so that it starts at 0 on activation and still reaches 1 at the closed
    // angle. At 60 degrees that is (60 - 13) / (95 - 13) = 47/82, about 0.573, where the raw value
    // would be 0.632.
    EXPECT_NEAR(rig.progress(), (60.0 / 95 - start) / (1 - start), 1e-9);
    EXPECT_NEAR(rig.progress(), 0.573, 0.001);
    rig.sample(25);
    EXPECT_EQ(rig.progress(), 1.0);
    rig.sample(10);
    EXPECT_EQ(rig.progress(), 1.0);
    EXPECT_TRUE(rig.driver->activated()); // reaching the closed angle does not end it
    rig.keys.setOption(false);
    rig.sample(12);
    EXPECT_TRUE(rig.driver->activated()) << "releasing Option does not end it either";
}

TEST(LidProgressDriver, ReopeningWithoutOptionCancels) {
    DriverRig rig;
    rig.activateAt107();
    rig.sample(90);
    rig.sample(70);
    rig.sample(85); // Option still down: no cancel
    EXPECT_TRUE(rig.driver->activated());
    // Option is up from here, yet reads go on because an activation is in force. The low point is
    // still 70, so 84 is one degree short of the 15 that cancel and 85 meets them exactly.
    rig.keys.setOption(false);
    rig.sample(84); // 14 degrees above the low point
    EXPECT_TRUE(rig.driver->activated());
    EXPECT_GT(rig.progress(), 0.0);
    rig.events.clear();
    rig.sample(85); // 15
    EXPECT_FALSE(rig.driver->activated());
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].kind, Event::Kind::activation);
    EXPECT_FALSE(rig.events[0].on);
    EXPECT_EQ(rig.events[1].progress, 0.0);
    EXPECT_EQ(rig.events[1].angle, 85.0);
    // Option up and nothing in force: on-demand sampling stops reading.
    const int reads = rig.hid.device().readsBySession[0];
    rig.tick();
    EXPECT_EQ(rig.hid.device().readsBySession[0], reads);
}

TEST(LidProgressDriver, HoldingStillUndoesAndClosingOnActivatesAgain) {
    DriverRig rig;
    rig.activateAt107();
    rig.sample(95);
    rig.sample(80); // raw progress 40/95, about 0.42
    const double heldFrom = rig.uptime.now;
    // All within the 2-degree grace tolerance of 80, so the wobble does not restart the hold
    // window.
    const unsigned wobble[] = {81, 79, 80, 82, 78, 80};
    int i = 0;
    // The 3 s bound only keeps the loop finite should the activation never end. The expected 2 s
    // are 64 ticks of 1/32 s.
    while (rig.driver->activated() && rig.uptime.now - heldFrom < 3.0) {
        rig.sample(wobble[i++ % 6]);
    }
    EXPECT_FALSE(rig.driver->activated());
    EXPECT_DOUBLE_EQ(rig.uptime.now - heldFrom, 2.0); // the first sample 2 s into the window
    EXPECT_EQ(rig.activations(false), 1);
    EXPECT_EQ(rig.progress(), 0.0);

    // Option still trusted: the baseline restarts from here and another 3 degrees activate again.
    rig.sample(80);
    EXPECT_EQ(rig.progress(), 0.0);
    rig.sample(77);
    EXPECT_TRUE(rig.driver->activated());
    EXPECT_EQ(rig.activations(true), 2);
}

TEST(LidProgressDriver, LongOptionHoldLatchesAndLosesTheBaseline) {
    DriverRig rig;
    rig.trustOptionAt(110); // the gate opened on the last of these samples
    const double trustedAt = rig.uptime.now;
    // At 109 the lid is one degree below the baseline, too little to activate, so only time can
    // end the wait: 8 s, or 256 ticks. The 9 s bound stops the loop if no text arrives.
    while (rig.diags.empty() && rig.uptime.now - trustedAt < 9.0) {
        rig.sample(109);
    }
    ASSERT_EQ(rig.diags.size(), 1u);
    EXPECT_EQ(rig.diags[0], "gesture: option lost before activation @109deg [hid=1 ses=1]");
    EXPECT_DOUBLE_EQ(rig.uptime.now - trustedAt, 8.0);
    // Latched: closing on does not activate.
    for (unsigned a : {105u, 100u, 95u}) {
        rig.sample(a);
    }
    EXPECT_FALSE(rig.driver->activated());
    EXPECT_EQ(rig.diags.size(), 1u) << "the baseline is gone, so no repeat";
}

TEST(LidProgressDriver, OptionReleasedAndPressedAgainRestartsTheBaseline) {
    DriverRig rig;
    rig.trustOptionAt(110);
    rig.sample(109);
    rig.keys.setOption(false);
    rig.tick();
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.diags.empty()) << "no samples while Option is up";
    rig.keys.setOption(true);
    // With no reads while Option was up, the loss is reported only now, at this sample's angle,
    // not at 109 where the key was released.
    rig.sample(100); // the gate has not reopened yet
    ASSERT_EQ(rig.diags.size(), 1u);
    EXPECT_EQ(rig.diags[0], "gesture: option lost before activation @100deg [hid=1 ses=1]");
    rig.sample(100);
    rig.sample(100); // gate open: baseline 100
    // Two degrees below the new baseline. Measured from the old one, 110, this would be 12 and
    // would activate.
    rig.sample(98);
    EXPECT_FALSE(rig.driver->activated());
    rig.sample(97);
    EXPECT_TRUE(rig.driver->activated());
    EXPECT_EQ(rig.diags.back(), "gesture: armed via tilt @97deg (closed 3deg) [hid=1 ses=1]");
}

TEST(LidProgressDriver, SessionOnlyOptionKeepsSamplingButNeverTrusts) {
    // Option down only in the session state (a remapped or synthetic key): read, yet the hardware gate stays shut.
    DriverRig rig;
    // setOption changes both key states; writing ses alone leaves the hardware state up.
    rig.keys.ses = true;
    for (unsigned a : {110u, 110u, 110u, 110u, 105u, 100u}) {
        rig.sample(a);
    }
    EXPECT_EQ(rig.hid.device().readsBySession[0], 6);
    EXPECT_FALSE(rig.driver->activated());
    EXPECT_EQ(rig.progress(), 0.0);
}

TEST(LidProgressDriver, WithoutTheOptionRequirementProgressIsRaw) {
    DriverRig rig(false);
    rig.driver->setRequireOptionActivation(false);
    struct Case {
        unsigned angle;
        double progress;
    };
    // Raw progress is (120 - angle) / 95, held between 0 and 1. So 130 gives 0, 60 gives 60/95,
    // and 20, below the closed angle, stays at 1.
    for (const Case c :
         {Case{120, 0.0}, Case{130, 0.0}, Case{100, 20.0 / 95}, Case{60, 60.0 / 95}, Case{25, 1.0}, Case{20, 1.0}}) {
        rig.sample(c.angle);
        EXPECT_NEAR(rig.progress(), c.progress, 1e-9) << c.angle;
    }
    EXPECT_EQ(rig.activations(true), 0);

    // Held at 25 (progress 1) for 3 s: not withdrawn.
    for (int i = 0; i < 96; ++i) {
        rig.sample(25);
    }
    EXPECT_EQ(rig.progress(), 1.0);
    // Held half-way for 2 s: withdrawn to 0 until the lid moves beyond the tolerance.
    rig.sample(80);
    for (int i = 0; i < 64; ++i) {
        rig.sample(i % 2 ? 81 : 79);
    }
    EXPECT_EQ(rig.progress(), 0.0);
    // 81 is within 2 degrees of the held 80, so progress stays withdrawn. 77 is 3 away and brings
    // back the raw (120 - 77) / 95 at once, with no activation edge.
    rig.sample(81);
    EXPECT_EQ(rig.progress(), 0.0);
    rig.sample(77);
    EXPECT_NEAR(rig.progress(), 43.0 / 95, 1e-9);
    EXPECT_EQ(rig.activations(true), 0);
}

TEST(LidProgressDriver, CalibrationAndShaping) {
    DriverRig rig(false);
    rig.driver->setRequireOptionActivation(false);
    // Takes the open angle from the next sample, whatever the configured value was. With 131 the
    // span becomes 131 - 25 = 106, so 78 degrees gives 53/106, or one half.
    rig.driver->recalibrate();
    rig.sample(131);
    EXPECT_EQ(rig.driver->angleOpen(), 131.0);
    EXPECT_EQ(rig.progress(), 0.0);
    rig.sample(78);
    EXPECT_NEAR(rig.progress(), 53.0 / 106, 1e-9);
    rig.sample(135); // no auto calibration by default
    EXPECT_EQ(rig.driver->angleOpen(), 131.0);

    rig.driver->setAutoCalibrateOpen(true);
    rig.sample(136);
    EXPECT_EQ(rig.driver->angleOpen(), 136.0);

    rig.driver->setFrontLoad(2.0);
    // Front load 2 takes the square root of the raw value: (136 - 111) / (136 - 25) = 0.225
    // becomes about 0.475, so early closing counts for more.
    rig.sample(111); // raw 25/111
    EXPECT_NEAR(rig.progress(), std::sqrt(25.0 / 111), 1e-9);

    // Degenerate span: progress 0 always.
    rig.driver->setAutoCalibrateOpen(false);
    rig.driver->setAngleOpen(20);
    rig.sample(100);
    EXPECT_EQ(rig.progress(), 0.0);
    // Ordered comparisons with NaN are false, so a check for a span of zero or less would let it
    // through; this case needs to be caught as well.
    rig.driver->setAngleOpen(std::numeric_limits<double>::quiet_NaN());
    rig.sample(90);
    EXPECT_EQ(rig.progress(), 0.0);
}

TEST(LidProgressDriver, ImpossibleAnglesProduceNoOutput) {
    DriverRig rig(false);
    rig.driver->setRequireOptionActivation(false);
    rig.sample(100);
    ASSERT_EQ(rig.events.size(), 1u);
    // 170 lies within the range but is 70 degrees from the last accepted angle, 100, and comes
    // only once.
    for (unsigned a : {361u, 1000u, 65535u, 170u}) { // out of range, then an unconfirmed jump
        rig.sample(a);
    }
    EXPECT_EQ(rig.events.size(), 1u) << "rejected samples are not even a repeated progress";
}

TEST(LidProgressDriver, DisablingEndsAnActivationAndSilencesTheGesture) {
    for (bool onDemand : {true, false}) {
        SCOPED_TRACE(onDemand ? "on demand" : "always sampling");
        DriverRig rig(onDemand);
        rig.activateAt107();
        rig.events.clear();
        // The switch acts at the next sample, which reports the false edge and then progress 0.
        // On-demand sampling still makes that one read, because an activation is waiting to be
        // ended.
        rig.driver->setEnabled(false);
        rig.sample(100);
        ASSERT_EQ(rig.events.size(), 2u);
        EXPECT_EQ(rig.events[0].kind, Event::Kind::activation);
        EXPECT_FALSE(rig.events[0].on);
        EXPECT_EQ(rig.events[1].progress, 0.0);
        EXPECT_EQ(rig.events[1].angle, 100.0);
        EXPECT_FALSE(rig.driver->activated());
        rig.events.clear();
        for (unsigned a : {99u, 95u, 90u, 85u}) {
            rig.sample(a);
        }
        EXPECT_EQ(rig.activations(true), 0);
        if (onDemand) {
            EXPECT_TRUE(rig.events.empty()) << "disabled and on demand: no reads";
        } else {
            // Always sampling goes on reading while disabled, so each of the four samples reports,
            // with progress 0.
            EXPECT_EQ(rig.events.size(), 4u);
            EXPECT_EQ(rig.progress(), 0.0);
        }
    }
}

TEST(LidProgressDriver, PausedSamplingResetsTheOptionGate) {
    DriverRig rig;
    rig.trustOptionAt(110);
    rig.driver->setSamplingPaused(true);
    // One tick during the pause lets the sampling side see it before it is lifted.
    rig.sample(110);
    EXPECT_TRUE(rig.events.empty());
    rig.driver->setSamplingPaused(false);
    // Option is still held, but the gate was reset: a new clean release is needed.
    for (unsigned a : {110u, 109u, 108u, 107u, 104u}) {
        rig.sample(a);
    }
    EXPECT_FALSE(rig.driver->activated());
}

TEST(LidProgressDriver, TheSamplerSleepsOnlyWhileNoReadingCouldMatter) {
    // activated means that an activation is in force when the switches are set; sleeps is whether
    // the timer is off after one more tick.
    struct Case {
        const char* name;
        bool onDemand;
        bool enabled;
        bool paused;
        bool activated;
        bool sleeps;
    };
    for (const Case c : {
             // Pausing puts the timer to sleep even during an activation, while switching off
             // needs one more reading to report the end. Without on-demand sampling neither switch
             // stops the timer.
             Case{"on demand, on, Option up", true, true, false, false, false},
             Case{"on demand, switched off", true, false, false, false, true},
             Case{"on demand, paused", true, true, true, false, true},
             Case{"on demand, paused while activated", true, true, true, true, true},
             Case{"on demand, switched off while activated", true, false, false, true, false},
             Case{"always, switched off", false, false, false, false, false},
             Case{"always, paused", false, true, true, false, false},
         }) {
        SCOPED_TRACE(c.name);
        DriverRig rig(c.onDemand);
        if (c.activated) {
            rig.activateAt107();
            // Option goes up so that a held key cannot be what keeps the timer running.
            rig.keys.setOption(false);
        }
        rig.driver->setEnabled(c.enabled);
        rig.driver->setSamplingPaused(c.paused);
        rig.sample(100);
        EXPECT_EQ(rig.queue->timerActive(), !c.sleeps);
    }
    // Switched off with an activation in force: the next sample reports its end, and then the timer sleeps.
    DriverRig rig;
    rig.activateAt107();
    rig.driver->setEnabled(false);
    rig.sample(100);
    EXPECT_FALSE(rig.driver->activated());
    rig.sample(100);
    EXPECT_FALSE(rig.queue->timerActive());
}

TEST(LidProgressDriver, EachSwitchThatEndsTheSleepStartsTheTimerAgain) {
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        DriverRig rig;
        rig.keys.setOption(true);
        // Case 1 sleeps because it is paused while enabled, the other two because they are
        // disabled. Each then changes a single switch, so case 2 wakes and reads although the
        // driver stays off.
        rig.driver->setEnabled(which == 1);
        rig.driver->setSamplingPaused(which == 1);
        rig.sample(100);
        ASSERT_FALSE(rig.queue->timerActive());
        rig.events.clear();
        switch (which) {
        case 0:
            rig.driver->setEnabled(true);
            break;
        case 1:
            rig.driver->setSamplingPaused(false);
            break;
        default:
            rig.driver->setOnDemandSampling(false);
            break;
        }
        // Checked before any tick: a sleeping timer cannot wake itself, so the setter has to start
        // it.
        EXPECT_TRUE(rig.queue->timerActive());
        rig.sample(100);
        ASSERT_EQ(rig.events.size(), 1u) << "Option down: the first tick reads";
        EXPECT_EQ(rig.events[0].angle, 100.0);
    }
}

TEST(LidProgressDriver, CancelActivation) {
    // While stopped: nothing at all.
    {
        DriverRig rig;
        rig.driver->stop();
        rig.driver->cancelActivation();
        EXPECT_EQ(rig.main.pending(), 0u);
        EXPECT_TRUE(rig.events.empty());
    }
    DriverRig rig;
    rig.activateAt107();
    rig.sample(80);
    rig.events.clear();
    rig.driver->cancelActivation();
    EXPECT_TRUE(rig.driver->activated()) << "the cancel runs on the sampling queue";
    // Runs the posted cancel without firing the timer, so no reading is mixed into the result.
    rig.queue->runTasks();
    rig.main.drain();
    EXPECT_FALSE(rig.driver->activated());
    // A cancel sends progress 0 and no false edge, unlike the other ways an activation ends. Its
    // angle is NaN because no reading belongs to it.
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].kind, Event::Kind::progress);
    EXPECT_EQ(rig.events[0].progress, 0.0);
    EXPECT_TRUE(std::isnan(rig.events[0].angle));
    // The next activation reports a fresh true edge.
    rig.trustOptionAt(80);
    rig.sample(77);
    EXPECT_EQ(rig.activations(true), 1);
    EXPECT_EQ(rig.activations(false), 0);
}

TEST(LidProgressDriver, StartReplacesTheObserverAndKeepsState) {
    DriverRig rig;
    rig.activateAt107();
    rig.driver->start();
    EXPECT_EQ(rig.queuesMade, 2);
    EXPECT_TRUE(rig.driver->activated());
    // The same 47/82 as without a restart, so the activation's starting progress survived along
    // with the flag.
    rig.sample(60);
    EXPECT_NEAR(rig.progress(), 0.573, 0.001);
    rig.driver->stop();
    EXPECT_FALSE(rig.driver->sampling());
    EXPECT_TRUE(rig.driver->activated());
}

TEST(LidProgressDriver, OrdinaryCloseIsSilentButAGappyOneIsSummarised) {
    for (bool gap : {false, true}) {
        SCOPED_TRACE(gap ? "150 ms gap" : "even 33 ms");
        DriverRig rig(false);
        rig.step = 0.033;
        for (unsigned a = 120; a >= 25; --a) {
            if (gap && a == 70) {
                // tick() adds its own 33 ms, so only the other 117 ms are added here to make a gap
                // of 150 ms.
                rig.uptime.now = rig.uptime.now + (0.150 - rig.step);
            }
            rig.sample(a);
        }
        if (!gap) {
            EXPECT_TRUE(rig.diags.empty());
            continue;
        }
        // Tracking opened at 116 (4 below 120) and ended at 27 (within 2 of the closed angle).
        ASSERT_EQ(rig.diags.size(), 1u);
        // samples counts 116 down to 27, both included: 116 - 27 + 1 = 90. start is the angle the
        // drop was measured from, not the first one counted.
        EXPECT_EQ(rig.diags[0], "gesture close: start=120deg end=27deg samples=90 swallows=0 minDt=33ms maxDt=150ms "
                                "option=unseen -> NO-ACTIVATION");
    }
}

TEST(LidProgressDriver, CloseWithOptionSeenIsSummarisedAndAReturnEndsIt) {
    DriverRig rig(false);
    rig.step = 0.033;
    for (unsigned a : {120u, 118u, 116u}) {
        rig.sample(a);
    }
    rig.keys.ses = true; // seen in the session state only: never trusted
    // A single sample with the key down is enough for option=seen, and that makes even this evenly
    // timed close worth a summary.
    rig.sample(112);
    rig.keys.ses = false;
    rig.sample(115);
    rig.sample(118); // back within 2 of the start after 3 samples
    ASSERT_EQ(rig.diags.size(), 1u);
    // The four samples are 116, 112, 115 and 118; the first 120 and 118 came before tracking
    // opened.
    EXPECT_EQ(rig.diags[0], "gesture close: start=120deg end=118deg samples=4 swallows=0 minDt=33ms maxDt=33ms "
                            "option=seen -> NO-ACTIVATION");
}

TEST(LidProgressDriver, ActivationEndsATrackedClose) {
    DriverRig rig(false);
    // Tracking opens 4 degrees below the start, so with the default 3 the activation would come
    // first and there would be no tracked close to end. With 6, tracking covers 116 and 114.
    rig.driver->setActivationDegrees(6);
    rig.keys.setOption(false);
    rig.sample(120);
    rig.sample(120);
    rig.keys.setOption(true);
    for (unsigned a : {120u, 120u, 120u, 118u, 116u, 114u}) {
        rig.sample(a);
    }
    ASSERT_TRUE(rig.driver->activated());
    ASSERT_EQ(rig.diags.size(), 2u);
    EXPECT_EQ(rig.diags[0], "gesture: armed via tilt @114deg (closed 6deg) [hid=1 ses=1]");
    // One tick is 31.25 ms, printed as 31. The armed text comes before the summary of the close it
    // ended.
    EXPECT_EQ(rig.diags[1], "gesture close: start=120deg end=114deg samples=2 swallows=0 minDt=31ms maxDt=31ms "
                            "option=seen -> ARMED");
}

TEST(LidProgressDriver, SensorHealthTextsReachTheDriversDiag) {
    DriverRig rig;
    // Without Option down, on-demand sampling would make no reads and so find no dead ones.
    rig.keys.setOption(true);
    rig.hid.device().rc = static_cast<HidReturn>(0xE00002ED);
    for (int i = 0; i < 10; ++i) {
        rig.tick();
    }
    ASSERT_EQ(rig.diags.size(), 2u);
    EXPECT_EQ(rig.diags[0], "sensor: fresh-session reopen succeeded");
    // Ten ticks take 312.5 ms on the rig's clock, so the 333 is not measured there; it matches ten
    // reads at 30 per second.
    EXPECT_EQ(rig.diags[1], "sensor: 10 dead reads (~333ms)");
}

TEST(LidProgressDriver, DestroyingTheDriverDropsQueuedCallbacks) {
    DriverRig rig;
    rig.trustOptionAt(110);
    rig.sample(110);
    rig.hid.device().setAngle(107);
    // fire() without a drain leaves the callbacks queued, the state in which the driver is then
    // destroyed.
    rig.queue->fire(); // activation and progress are now queued for the main thread
    ASSERT_EQ(rig.main.pending(), 2u);
    rig.events.clear();
    rig.driver.reset();
    // Both queued tasks still run after the driver is gone, but must not reach the callbacks.
    EXPECT_EQ(rig.main.drain(), 2u);
    EXPECT_TRUE(rig.events.empty());
}

} // namespace
} // namespace umbra
