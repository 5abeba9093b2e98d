#include "unit/tavrin/AppFixture.h"
#include "unit/tavrin/OverlayFakes.h"
#include "unit/umbrakit/UmbraFakes.h"

#include <chrono>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::builtInScreen;
using testing::externalScreen;
using testing::FakeOverlaySurface;
using testing::FakeScreens;
using umbra::testing::FakeHid;
using umbra::testing::FakeKeys;
using umbra::testing::ForwardingQueue;
using umbra::testing::ManualSerialQueue;
using umbra::testing::RecordingSystemLog;

constexpr auto kSamplePeriod = 33'333us;

// The driver's main queue and uptime on the test's virtual timeline.
class VirtualMainQueue final : public umbra::MainQueue {
public:
    explicit VirtualMainQueue(testing::VirtualTime& time) : time_(time) {}
    void post(std::function<void()> fn) override { time_.post(std::move(fn)); }

private:
    testing::VirtualTime& time_;
};

class VirtualUptime final : public umbra::UptimeSource {
public:
    explicit VirtualUptime(testing::VirtualTime& time) : time_(time) {}
    double systemUptime() const override { return std::chrono::duration<double>(time_.uptime()).count(); }

private:
    testing::VirtualTime& time_;
};

// The application controller with the real gesture driver on a scripted sensor and keyboard, its sampler turned by
// hand once per sample period, everything on virtual time.
struct GestureArmingTest : AppFixture {
    FakeHid* hid = nullptr;
    FakeKeys* keys = nullptr;
    FakeScreens* screens = nullptr;
    FakeOverlaySurface* surface = nullptr;
    std::shared_ptr<ManualSerialQueue> sampler = std::make_shared<ManualSerialQueue>();
    VirtualMainQueue mainQueue{time};
    VirtualUptime uptime{time};
    RecordingSystemLog systemLog;
    testing::FakeUpdater* updater = nullptr;

    void SetUp() override {
        AppFixture::SetUp();
        auto u = std::make_unique<testing::FakeUpdater>();
        updater = u.get();
        fake.platform.updater = std::move(u);
        auto h = std::make_unique<FakeHid>();
        auto k = std::make_unique<FakeKeys>();
        auto s = std::make_unique<FakeScreens>();
        hid = h.get();
        keys = k.get();
        screens = s.get();
        screens->list = {externalScreen(), builtInScreen(1920)};
        hid->device().setAngle(110);
        fake.platform.lidAngleHid = std::move(h);
        fake.platform.modifierKeys = std::move(k);
        fake.platform.screens = std::move(s);
        app = std::make_unique<AppDelegate>(
            fake.platform,
            AppDelegate::Environment{
                .clock = time,
                .scheduler = time,
                .terminate = [this] { ++terminateRequests; },
                .log = [this](std::string_view l) { lines.emplace_back(l); },
                .executablePath = "/Applications/Tavrin.app/Contents/MacOS/Tavrin",
                .installSignalHandlers = false,
                .umbraRuntime = UmbraRuntime{mainQueue, uptime, systemLog,
                                             [q = sampler] { return std::make_unique<ForwardingQueue>(q); }},
                .makeOverlaySurface =
                    [this] {
                        auto fakeSurface = std::make_unique<FakeOverlaySurface>();
                        surface = fakeSurface.get();
                        return fakeSurface;
                    },
            });
    }

    // One sample period with the lid at angle.
    void tick(int angle) {
        hid->device().setAngle(static_cast<unsigned>(angle));
        sampler->fire();
        sampler->runTasks();
        time.advance(kSamplePeriod);
    }
    void hold(int angle, std::chrono::microseconds span) {
        for (auto t = 0us; t < span; t += kSamplePeriod) {
            tick(angle);
        }
    }
    // Option pressed after a clean release, held until the gate trusts it, then the lid closed from 110 by 3 degrees.
    void optionAndClose() {
        keys->setOption(false);
        hold(110, 100ms);
        keys->setOption(true);
        hold(110, 200ms);
        for (int a : {109, 108, 107}) {
            tick(a);
        }
    }
    void closeTo(int angle) {
        for (int a = 106; a >= angle; a -= 3) {
            tick(a);
        }
    }
    bool overrideSet() const { return fake.root->overrideSet; }
};

TEST_F(GestureArmingTest, OptionAndCloseArmsShowsTheSheetOnTheBuiltInScreenAndStandsOnceShut) {
    launch();
    ASSERT_TRUE(app->isTiltSupported());
    EXPECT_EQ(sampler->interval(), std::chrono::nanoseconds(33'333'333));
    optionAndClose();
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(overrideSet());
    EXPECT_TRUE(app->gestureCreatedArm());
    EXPECT_TRUE(logged("gesture: armed via tilt @107deg (closed 3deg) [hid=1 ses=1]"));
    EXPECT_TRUE(logged("armed"));
    // The external screen is listed first; the sheet goes on the built-in one, shown from 0 and rendering.
    ASSERT_EQ(surface->createdOn.size(), 1u);
    EXPECT_TRUE(surface->createdOn[0].builtIn);
    EXPECT_EQ(surface->frame, (ScreenRect{1920, 0, 1512, 982}));
    EXPECT_TRUE(surface->visible);
    EXPECT_TRUE(surface->rendering);
    EXPECT_EQ(surface->jumps, std::vector<double>{0});

    closeTo(40);
    EXPECT_NEAR(surface->targetValue, ((120.0 - 40) / 95 - 13.0 / 95) / (1 - 13.0 / 95), 0.01);
    EXPECT_TRUE(app->umbraOverlay()->staleWatchdogRunning());

    app->handleLidChange(true);
    EXPECT_TRUE(app->didFullyClose());
    EXPECT_TRUE(app->lidDriver()->samplingPaused());
    EXPECT_FALSE(surface->rendering);
    EXPECT_FALSE(app->umbraOverlay()->staleWatchdogRunning());
    keys->setOption(false);
    hold(40, 10s);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(overrideSet());
}

TEST_F(GestureArmingTest, WithdrawnCloseFadesTheSheetAndDisarms) {
    launch();
    optionAndClose();
    closeTo(70);
    ASSERT_TRUE(app->isEnabled());
    keys->setOption(false);
    tick(84); // 14 degrees back up: not yet
    EXPECT_TRUE(app->isEnabled());
    tick(85);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(overrideSet());
    EXPECT_FALSE(app->gestureCreatedArm());
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    EXPECT_TRUE(logged("disarmed"));
}

// An update offer never shows over the sheet: offers are held from the activation on, let go by the withdrawn
// close's disarm, and stay held once the lid has shut.
TEST_F(GestureArmingTest, UpdateOffersAreHeldFromTheActivationUntilTheGestureEndsDisarmed) {
    launch();
    EXPECT_FALSE(updater->offersHeld);
    optionAndClose();
    ASSERT_TRUE(app->gestureCreatedArm());
    EXPECT_TRUE(updater->offersHeld);
    closeTo(70);
    keys->setOption(false);
    tick(85);
    ASSERT_FALSE(app->isEnabled());
    EXPECT_FALSE(updater->offersHeld);

    hold(110, 1s);
    optionAndClose();
    closeTo(40);
    app->handleLidChange(true);
    ASSERT_TRUE(app->didFullyClose());
    EXPECT_TRUE(updater->offersHeld);
}

// The sheet follows the arm state, whoever changes it: a disarm by the menu, a URL, the shortcut or the battery
// safety in the middle of a close takes the sheet away, and the rest of that close moves it no more.
TEST_F(GestureArmingTest, ADisarmByAnyOtherPathMidCloseFadesTheSheetAndTheGestureNoLongerOwnsTheArm) {
    launch();
    optionAndClose();
    closeTo(70);
    ASSERT_TRUE(app->gestureCreatedArm());
    ASSERT_TRUE(app->umbraOverlay()->staleWatchdogRunning());
    const double shownTarget = surface->targetValue;
    ASSERT_GT(shownTarget, 0.3);

    EXPECT_EQ(app->requestArmState(false), AutomationOutcome::disarmed); // as tavrin://disarm does
    EXPECT_FALSE(overrideSet());
    EXPECT_FALSE(app->gestureCreatedArm());
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    EXPECT_EQ(surface->targetValue, 0);
    EXPECT_FALSE(app->umbraOverlay()->staleWatchdogRunning());

    // Option still held, the lid goes on closing: no new arm, and the fading sheet is not pulled back down.
    closeTo(40);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_EQ(surface->targetValue, 0);

    // Armed again from the menu; the old close is then withdrawn (the lid held still). The new arm stands, the sheet
    // is not faded a second time (which would restart the fade from full opacity) and no stall is reported.
    app->armFromMenuRow();
    hold(40, 3s);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(overrideSet());
    EXPECT_FALSE(app->lidDriver()->activated());
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    EXPECT_FALSE(logged("gesture: lid stream stalled mid-close; holding arm 5s for a confirmed close"));
    EXPECT_EQ(surface->jumps, std::vector<double>{0}); // the menu's arm showed nothing
}

TEST_F(GestureArmingTest, ADisarmAfterTheShutTakesTheCoveringSheetAway) {
    launch();
    optionAndClose();
    closeTo(40);
    app->handleLidChange(true);
    ASSERT_FALSE(surface->rendering);
    app->disarmFromMenuRow();
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    EXPECT_TRUE(surface->rendering); // the fade plays although the lid is shut
    surface->idle();
    EXPECT_FALSE(surface->visible);
}

TEST_F(GestureArmingTest, AnArmByAnyOtherPathShowsNoSheet) {
    launch();
    EXPECT_EQ(app->requestArmState(true), AutomationOutcome::armed);
    app->armFromMenuRow();
    EXPECT_FALSE(surface->window);
    EXPECT_TRUE(surface->jumps.empty());
    EXPECT_FALSE(app->umbraOverlay()->staleWatchdogRunning());
    app->disarmFromMenuRow();
    EXPECT_TRUE(surface->fades.empty());
}

TEST_F(GestureArmingTest, AGestureWhileArmedNeverDisarmsWhenWithdrawnButItsSheetFades) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    optionAndClose();
    EXPECT_FALSE(app->gestureCreatedArm());
    EXPECT_EQ(surface->jumps, std::vector<double>{0});
    closeTo(70);
    keys->setOption(false);
    tick(90);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(overrideSet());
    // No disarm takes the sheet away here: the withdrawal itself fades it.
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
}

// Over an arm that leases hold, a withdrawn gesture leaves the leases in charge; a shut one makes the arm plain.
TEST_F(GestureArmingTest, AGestureOverALeasedArmMakesItPlainOnlyWhenTheLidShuts) {
    launch();
    app->armForFromMenuRow(1h);
    optionAndClose();
    EXPECT_TRUE(app->plainArmHolds());
    closeTo(70);
    keys->setOption(false);
    tick(90);
    EXPECT_FALSE(app->plainArmHolds());
    time.advance(1h);
    EXPECT_FALSE(app->isEnabled()); // the lease ended the arm

    app->armForFromMenuRow(1h);
    optionAndClose();
    app->handleLidChange(true);
    EXPECT_TRUE(app->plainArmHolds());
    time.advance(1h);
    EXPECT_TRUE(app->isEnabled());
}

// The sensor is not read behind a shut lid, from the first moment: nothing would change until it opens.
TEST_F(GestureArmingTest, ALaunchWithTheLidShutStartsWithSamplingPaused) {
    fake.root->interestNotifications = true;
    fake.root->clamshellClosed = true;
    launch();
    ASSERT_TRUE(app->hasLidObserver());
    EXPECT_TRUE(app->lidDriver()->samplingPaused());
    fake.root->clamshellClosed = false;
    app->handleLidChange(false);
    EXPECT_FALSE(app->lidDriver()->samplingPaused());
}

// The grace's end leaves the driver without an activation, so the next Option-and-close starts a gesture of its own.
TEST_F(GestureArmingTest, TheGraceExpiringCancelsTheActivation) {
    launch();
    optionAndClose();
    ASSERT_TRUE(app->lidDriver()->activated());
    app->stallGraceExpired(); // as the grace timer does, here with the driver still in the close
    EXPECT_FALSE(app->isEnabled());
    sampler->runTasks(); // the driver takes the cancel on its sampling queue
    EXPECT_FALSE(app->lidDriver()->activated());
    tick(107);
    EXPECT_FALSE(app->lidDriver()->activated());
    EXPECT_FALSE(app->isEnabled());
}

TEST_F(GestureArmingTest, AStalledStreamHoldsTheArmForTheGraceThenDisarms) {
    launch();
    optionAndClose();
    closeTo(80);
    hid->device().rc = 0xe00002d9; // the sensor went away mid-close: every read fails
    const std::string stalled = "gesture: lid stream stalled mid-close; holding arm 5s for a confirmed close";
    hold(80, 1500ms);
    EXPECT_FALSE(logged(stalled)); // 1.5 s of silence is still accepted
    hold(80, 600ms);
    ASSERT_TRUE(logged(stalled));
    EXPECT_TRUE(app->hasStallGraceTimer());
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    EXPECT_FALSE(app->lidDriver()->activated());
    // The grace runs 5 s from the report, which came at most 0.6 s ago.
    ASSERT_EQ(time.pendingTimers(), 1u);
    EXPECT_GT(time.nextDue(), 4400ms);
    EXPECT_LE(time.nextDue(), 5s);
    time.advance(time.nextDue() - 1us);
    EXPECT_TRUE(app->isEnabled());
    time.advance(1us);
    EXPECT_TRUE(logged("gesture: stall grace expired with no full close; disarming"));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(overrideSet());
    EXPECT_FALSE(app->gestureCreatedArm());
}

TEST_F(GestureArmingTest, AShutWithinTheGraceKeepsTheArm) {
    launch();
    optionAndClose();
    closeTo(80);
    hid->device().rc = 0xe00002bc;
    hold(80, 2100ms);
    ASSERT_TRUE(app->hasStallGraceTimer());
    hold(80, 3s);
    app->handleLidChange(true);
    EXPECT_TRUE(logged("gesture: stall grace ended (lid shut; arm stands)"));
    EXPECT_FALSE(app->hasStallGraceTimer());
    hold(80, 10s);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(overrideSet());
    EXPECT_FALSE(logged("gesture: stall grace expired with no full close; disarming"));
}

TEST_F(GestureArmingTest, WithoutTheAnimationTheGestureArmsWithNoWindowAndStallsAreStillNoticed) {
    fake.preferences->stored["playCloseAnimation"] = false;
    launch();
    optionAndClose();
    EXPECT_TRUE(app->isEnabled());
    EXPECT_FALSE(surface->window);
    EXPECT_TRUE(surface->jumps.empty());
    EXPECT_TRUE(app->umbraOverlay()->staleWatchdogRunning());
    hid->device().rc = 0xe00002bc;
    hold(80, 8s);
    EXPECT_TRUE(logged("gesture: stall grace expired with no full close; disarming"));
    EXPECT_FALSE(overrideSet());
    EXPECT_TRUE(surface->fades.empty());
}

TEST_F(GestureArmingTest, GestureDisabledReportsNoActivation) {
    fake.preferences->stored["gestureEnabled"] = false;
    launch();
    EXPECT_TRUE(app->isTiltSupported());
    optionAndClose();
    closeTo(40);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(overrideSet());
    EXPECT_FALSE(surface->window);
}

TEST_F(GestureArmingTest, AFailedArmShowsNothing) {
    launch();
    fake.root->failSets = 1000;
    optionAndClose();
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(app->gestureCreatedArm());
    EXPECT_FALSE(surface->window);
    EXPECT_FALSE(app->umbraOverlay()->staleWatchdogRunning());
}

TEST_F(GestureArmingTest, LidOpenAfterTheShutResumesSamplingAndAVisibleSheetRendersAgain) {
    launch();
    optionAndClose();
    closeTo(40);
    app->handleLidChange(true);
    fake.preferences->stored["staysArmed"] = true;
    app->handleLidChange(false);
    EXPECT_FALSE(app->lidDriver()->samplingPaused());
    EXPECT_TRUE(surface->rendering);
    EXPECT_TRUE(app->umbraOverlay()->staleWatchdogRunning());
    EXPECT_TRUE(app->isEnabled());
}

TEST_F(GestureArmingTest, WithoutTheSensorTheApplicationStartsWithoutTheGestureAndSaysWhy) {
    hid->devices.clear();
    launch();
    EXPECT_FALSE(app->isTiltSupported());
    EXPECT_EQ(app->lidDriver(), nullptr);
    ASSERT_NE(app->umbraOverlay(), nullptr); // made whether or not the sensor exists
    EXPECT_TRUE(logged("gesture: no lid-angle sensor; Option-and-close arming is unavailable on this Mac"));
    EXPECT_TRUE(logged("launch"));
    EXPECT_EQ(terminateRequests, 0);
}

} // namespace
} // namespace tavrin
