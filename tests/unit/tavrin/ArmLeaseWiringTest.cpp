/*
 * Runs leases against the whole controller: a lease keeps the machine armed for a span, until a
 * time of day or while a process runs, and the end of the last one disarms unless a plain arm
 * holds. The tests ask for leases directly, by menu row or by URL, then move virtual time or send
 * events on a caller's line. They check the root override, the log, the notifications and the
 * reasons given to callers. A lease asked for before launch() is refused as not ready.
 */
#include "fakes/FakeLeaseCaller.h"
#include "unit/power/PowerFakes.h"
#include "unit/tavrin/AppFixture.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/automation/AutomationIntents.h"
#include "Tavrin/leases/LeaseTerms.h"

#include <gmock/gmock.h>

#include <chrono>

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kLeaseEndedId = "com.velmar.tavrin.leaseEnded";
constexpr const char* kRestoreId = "com.velmar.tavrin.kernelRestoreFailed";

struct ArmLeaseWiringTest : AppFixture {
    // Non-owning pointers to the fakes that SetUp hands over to the platform, kept so that a test
    // can still change the hardware state afterwards.
    FakeLidState* lid = nullptr;
    FakePowerSources* power = nullptr;
    FakeThermalState* thermal = nullptr;

    void SetUp() override {
        auto l = std::make_unique<FakeLidState>();
        // Taken before the move below, which leaves the unique_ptr empty.
        lid = l.get();
        fake.platform.lidState = std::move(l);
        auto p = std::make_unique<FakePowerSources>();
        power = p.get();
        // Starts far above the level of 9 that the low battery row uses to force a disarm.
        power->battery(80, false);
        fake.platform.powerSources = std::move(p);
        auto t = std::make_unique<FakeThermalState>();
        thermal = t.get();
        fake.platform.thermalState = std::move(t);
        // Has to follow the swaps above, because the controller is built from the platform in this
        // call.
        AppFixture::SetUp();
        // Both safety disarms are switched on here; the low battery and thermal rows of the disarm
        // table rely on them.
        fake.preferences->set(PreferenceKeys::lowBatteryDisarm, true);
        fake.preferences->set(PreferenceKeys::thermalDisarm, true);
    }
    // Passes the value on as unparsed text, so reading it and refusing a bad one happen behind
    // armWithLease.
    AutomationAnswer lease(LeaseRequest::Kind kind, const std::string& value) {
        LeaseRequest request;
        request.kind = kind;
        request.value = value;
        return app->armWithLease(std::move(request));
    }
    // Takes a process lease with a caller attached. The returned line is the test's end of that
    // connection: events sent on it end the lease, and it records the reasons the controller gives
    // when it ends the lease itself.
    std::shared_ptr<CallerLine> caller(const std::string& task, int pid) {
        auto [request, line] = callerLease(task, pid);
        EXPECT_TRUE(app->armWithLease(std::move(request)).ok);
        return line;
    }
    // rfind from position 0 can match only at the start, so this counts lines with that prefix.
    // Lines starting with "lease REFUSED: " are not counted.
    int leaseLines() const {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("lease: ", 0) == 0; }));
    }
};

// Follows one process lease from arm to disarm. The arm rests on the lease alone, so
// plainArmHolds() is false, and the end of the process clears the override, drops the assertions,
// stores false and posts one notification.
TEST_F(ArmLeaseWiringTest, TheLastLeaseEndingDisarmsWithItsLineAndNotification) {
    launch();
    auto make = caller("make", 4242);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_FALSE(app->plainArmHolds());
    EXPECT_TRUE(fake.root->overrideSet);
    EXPECT_TRUE(logged("armed"));
    EXPECT_TRUE(logged("lease: armed while make (pid 4242) runs"));
    EXPECT_EQ(app->leaseHoldTexts(), std::vector<std::string>{"Armed while make runs"});

    // These two seconds are what the notification reports as "after 2 s".
    time.advance(2s);
    make->events.finished(0);
    EXPECT_TRUE(logged("lease: make (pid 4242) exited with status 0; disarming"));
    EXPECT_TRUE(logged("disarmed"));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_TRUE(fake.assertions->live.empty());
    // An ASSERT, because at() below throws when nothing was delivered under this id.
    ASSERT_EQ(fake.notifications->addedWith(kLeaseEndedId), 1);
    const NotificationRequest& notice = fake.notifications->delivered.at(kLeaseEndedId);
    EXPECT_EQ(notice.title, "Tavrin disarmed: make finished");
    EXPECT_THAT(notice.body, HasSubstr("exited with status 0 after 2 s"));
    EXPECT_EQ(storedBool("tavrinEnabled"), false);
}

// A plain arm has no end, so a lease that ends beside it is logged and changes nothing else. The
// first half arms plainly before taking the lease, the second takes the lease first.
TEST_F(ArmLeaseWiringTest, APlainArmOutlastsEveryLeaseWhicheverCameFirst) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "10s").ok);
    time.advance(10s);
    EXPECT_TRUE(logged("lease: the 10 s lease ran out; the plain arm holds"));
    EXPECT_TRUE(app->isEnabled());

    // Armed by a lease, then asked to arm with no end (a URL, tavrinctl arm): the lease no longer ends the arm.
    ASSERT_TRUE(app->setArmed(false));
    auto make = caller("make", 4242);
    // The lease has armed the machine already, hence alreadyInState, yet the request still has an
    // effect: it turns the arm into a plain one.
    EXPECT_EQ(app->requestArmState(true), AutomationOutcome::alreadyInState);
    EXPECT_TRUE(logged("armed until disarmed; the leases no longer end the arm"));
    EXPECT_TRUE(app->leaseHoldTexts().empty()); // the menu no longer says a lease holds it
    // The status still lists the make lease beside the plain arm, because that lease goes on until
    // its process ends.
    EXPECT_EQ(app->leaseStatusTexts(), (std::vector<std::string>{"until disarmed", "while make (pid 4242) runs"}));
    make->events.finished(2);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 0); // nothing but the log
}

// Leases of 10 s, of a process and of 1 h overlap. The log line of each ending counts the leases
// left, 2 and then 1, and the ending that leaves none disarms.
TEST_F(ArmLeaseWiringTest, OverlappingLeasesHoldTheArmUntilTheLastEnds) {
    launch();
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "10s").ok);
    auto make = caller("make", 4242);
    app->armForFromMenuRow(1h);
    // The menu shows hours and minutes, and a rest shorter than a minute does not show as zero: 10
    // s gives 0:01.
    EXPECT_EQ(app->leaseHoldTexts(),
              (std::vector<std::string>{"Armed for 0:01 more", "Armed while make runs", "Armed for 1:00 more"}));

    time.advance(10s);
    EXPECT_TRUE(logged("lease: the 10 s lease ran out; 2 leases hold the arm"));
    // Here the caller goes away, with no exit status from the process; the lease ends all the
    // same.
    make->events.gone();
    EXPECT_TRUE(
        logged("lease: make (pid 4242) lost its caller: tavrinctl (pid 4200) went away; 1 lease holds the arm"));
    EXPECT_TRUE(app->isEnabled());
    // The 1 h lease started together with the 10 s one, so it has 59 min 50 s left and ends within
    // this step.
    time.advance(1h);
    EXPECT_TRUE(logged("lease: the 1 h lease ran out; disarming"));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_EQ(fake.notifications->delivered.at(kLeaseEndedId).title, "Tavrin disarmed: time is up");
}

// Puts each way of disarming against the same two leases, one timed and one with a caller.
// Whatever the cause, both leases have to go, the caller has to hear why and no timer may stay
// behind, or an old lease could later end a new arm.
TEST_F(ArmLeaseWiringTest, EveryDisarmEndsAllLeasesAndTellsTheirCallers) {
    constexpr const char* kDisarmed = "Tavrin was disarmed";
    // The rows run in order on one controller, so a row puts back the battery, pressure and lid
    // values it changed; the next row has to be able to arm again.
    const struct {
        const char* name;
        std::function<void()> disarm;
        const char* reason;
    } disarms[] = {
        {"menu row", [this] { app->disarmFromMenuRow(); }, kDisarmed},
        {"right-click or shortcut", [this] { app->toggleArmed(); }, kDisarmed},
        {"automation", [this] { app->applicationOpenURLs({"tavrin://disarm"}); }, kDisarmed},
        {"lid open", [this] { app->handleLidChange(false); }, kDisarmed},
        {"low battery",
         [this] {
             power->battery(9, true);
             power->change();
             // Set back without change(), so the controller gets no second power event from this
             // row.
             power->battery(80, false);
         },
         kDisarmed},
        {"thermal",
         [this] {
             // The fake's state is set before the event is reported, so that a direct read of the
             // lid and the event agree.
             lid->closed = true;
             app->handleLidChange(true);
             thermal->change(ThermalPressure::critical);
             thermal->pressure = ThermalPressure::nominal;
             lid->closed = false;
             app->handleLidChange(false);
         },
         kDisarmed},
        {"failed re-apply after a wake",
         [this] {
             // Two failing sets are lined up for the wake, while the failed arm in the next row
             // needs just one.
             fake.root->failSets = 2;
             app->systemDidWake();
         },
         kDisarmed},
        {"failed arm",
         [this] {
             fake.root->failSets = 1;
             app->setArmed(true);
         },
         "Tavrin could not keep the lid awake"},
    };
    launch();
    for (const auto& d : disarms) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "1h").ok);
        auto make = caller("make", 4242);
        // Counted before the disarm, so the comparison below also catches a lease line written by
        // the disarm itself.
        const int before = leaseLines();
        d.disarm();
        EXPECT_FALSE(app->isEnabled());
        EXPECT_FALSE(fake.root->overrideSet);
        EXPECT_TRUE(app->leases().empty());
        EXPECT_EQ(make->endedReasons, std::vector<std::string>{d.reason});
        EXPECT_FALSE(make->alive);
        // Two hours go past the end of the 1 h lease, so a timer left over would have fired by
        // now.
        time.advance(2h);
        EXPECT_EQ(leaseLines(), before); // no lease of them ends later on its own
        EXPECT_EQ(time.pendingTimers(), 0u);
    }
    // The lease notification is for a lease that ends by itself; after all eight rows its count is
    // still zero.
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 0);

    // With "staysArmed" the lid opening is no disarm, and the leases go on.
    fake.preferences->set("staysArmed", true);
    auto make = caller("make", 4242);
    app->handleLidChange(false);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(app->leases().size(), 1u);
}

// The lease ends but the override cannot be cleared. The controller then counts as disarmed with a
// restore pending, and the user is told of the failed restore, not of the finished lease.
TEST_F(ArmLeaseWiringTest, ALeaseEndingWhileTheClearFailsEntersRestorePendingInsteadOfItsNotice) {
    launch();
    auto make = caller("make", 4242);
    // -1 makes clears fail until the value is changed, where a positive number fails that many
    // calls.
    fake.root->failClears = -1;
    make->events.finished(0);
    EXPECT_TRUE(logged("lease: make (pid 4242) exited with status 0; disarming"));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_TRUE(app->kernelRestorePending());
    EXPECT_EQ(fake.notifications->addedWith(kRestoreId), 1);
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 0); // the machine could not be freed to sleep
    // The first retry of the clear is already scheduled, one second from now.
    EXPECT_EQ(time.nextDue(), 1s);

    // A lease asked for while the restore is pending arms, which leaves the pending state as confirmed.
    fake.root->failClears = 0;
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "5s").ok);
    EXPECT_FALSE(app->kernelRestorePending());
    // This time the clear works, so the end of the lease is announced in the usual way and the
    // count goes from 0 to 1.
    time.advance(5s);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 1);
}

// A lease that runs out behind a shut lid still releases the override and the assertions at that
// moment. Only the notification is held back, and the lid opening posts it.
TEST_F(ArmLeaseWiringTest, WithTheLidShutTheMachineIsFreedAtOnceAndToldWhenTheLidOpens) {
    launch();
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "3s").ok);
    lid->closed = true;
    app->handleLidChange(true);
    time.advance(3s);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_TRUE(fake.assertions->live.empty());
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 0);

    lid->closed = false;
    app->handleLidChange(false);
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 1);
    // A further wake event finds nothing held back any more, so the count stays at 1.
    app->screensDidWake();
    EXPECT_EQ(fake.notifications->addedWith(kLeaseEndedId), 1); // once
}

// The two leases follow different clocks: one ends at a time of day, the other after a span of
// monotonic time. A sleep moves only the first, so the controller has to look at the wall clock
// again on waking.
TEST_F(ArmLeaseWiringTest, AWakeReadsTheClockTimeAgainWhileASpanKeepsToMonotonicTime) {
    launch();
    // Asked for two hours from now on the local clock, whatever the test's time zone.
    const std::string until = LeaseTerms::formatLocalTime(time.now() + 2h);
    ASSERT_TRUE(lease(LeaseRequest::Kind::untilTime, until).ok);
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "1h").ok);

    // Asleep for three hours: monotonic time stood still. The wake ends the lease until a time of day at once.
    time.shiftWallClock(3h);
    app->systemDidWake();
    EXPECT_TRUE(logged("lease: " + until + " reached; 1 lease holds the arm"));
    EXPECT_EQ(app->leaseHoldTexts(), std::vector<std::string>{"Armed for 1:00 more"});
    // 59 min and 1 min make up the whole hour counted from the request; the three hours asleep
    // took nothing off it.
    time.advance(59min);
    EXPECT_TRUE(app->isEnabled());
    time.advance(1min);
    EXPECT_TRUE(logged("lease: the 1 h lease ran out; disarming"));
    EXPECT_FALSE(app->isEnabled());
}

// A refused request gets a text as its answer, arms nothing and does not disturb a lease that
// holds. The first request comes before launch() on purpose, to get the not-ready answer.
TEST_F(ArmLeaseWiringTest, RefusalsArmNothingAndLeaveTheOtherLeasesAlone) {
    EXPECT_EQ(lease(LeaseRequest::Kind::forDuration, "1h").text, AutomationIntents::kAppNotReadyText);
    launch();
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "1h").ok);
    ASSERT_TRUE(app->setArmed(false));
    // Taken after one good arm, so a set sent by any of the refused requests below would raise the
    // count.
    const int setsBefore = fake.root->setCalls();

    const struct {
        LeaseRequest::Kind kind;
        const char* value;
        const char* refusal;
    } cases[] = {
        {LeaseRequest::Kind::forDuration, "0m", "a duration must be longer than zero: \"0m\""},
        {LeaseRequest::Kind::forDuration, "-5m", "a duration cannot be negative: \"-5m\""},
        {LeaseRequest::Kind::forDuration, "8d", "\"8d\" is longer than the 7 days a lease may last"},
        {LeaseRequest::Kind::untilTime, "7pm", "\"7pm\" is not a time of day (write it like 18:30, 24-hour)"},
        {LeaseRequest::Kind::process, "abc", "\"abc\" is not a process id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const AutomationAnswer answer = lease(c.kind, c.value);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.refusal);
        // The answer and the log carry the same refusal text word for word; the log puts "lease
        // REFUSED: " before it.
        EXPECT_TRUE(logged(std::string("lease REFUSED: ") + c.refusal));
    }
    EXPECT_FALSE(app->isEnabled());
    EXPECT_EQ(fake.root->setCalls(), setsBefore);

    // The kernel refusing the arm refuses the lease; one that holds already is not touched by a bad request.
    fake.root->failSets = 1;
    EXPECT_EQ(lease(LeaseRequest::Kind::forDuration, "1h").text, AutomationIntents::kKernelFailedText);
    EXPECT_TRUE(app->leases().empty());
    ASSERT_TRUE(lease(LeaseRequest::Kind::forDuration, "1h").ok);
    // "soon" cannot be read as a duration, so it is refused while the 1 h lease goes on: one lease
    // is left and the arm holds.
    EXPECT_FALSE(lease(LeaseRequest::Kind::forDuration, "soon").ok);
    EXPECT_EQ(app->leases().size(), 1u);
    EXPECT_TRUE(app->isEnabled());
}

// URLs lead to the same leases as direct requests. A URL that arrives during the launch keeps its
// span while it waits, and a refused one arms nothing, is logged with its full text and posts a
// notification.
TEST_F(ArmLeaseWiringTest, UrlsAskForLeasesAndAnUnusableOneIsRefusedOutLoud) {
    app->applicationDidFinishLaunching();
    app->applicationOpenURLs({"tavrin://arm?for=1h"}); // before the controller exists: queued with its lease
    time.drain();
    ASSERT_TRUE(app->isEnabled());
    EXPECT_EQ(app->leaseHoldTexts(), std::vector<std::string>{"Armed for 1:00 more"});
    app->applicationOpenURLs({"tavrin://disarm"});

    app->applicationOpenURLs({"tavrin://arm?for=3s"});
    EXPECT_TRUE(app->isEnabled());
    time.advance(3s);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_TRUE(logged("lease: the 3 s lease ran out; disarming"));

    const struct {
        const char* url;
        const char* line;
    } refused[] = {
        {"tavrin://arm?for=0s", "automation: tavrin://arm?for=0s refused: a duration must be longer than zero: \"0s\""},
        {"tavrin://arm?now=1",
         "automation: tavrin://arm?now=1 refused: unknown parameter \"now\" (tavrin://arm takes for, until or pid)"},
        {"tavrin://arm?pid=x", "automation: tavrin://arm?pid=x refused: \"x\" is not a process id"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.url);
        app->applicationOpenURLs({r.url});
        EXPECT_FALSE(app->isEnabled());
        EXPECT_TRUE(logged(r.line));
    }
    // Three notifications were added under one id, but the one found there is the last, for pid=x.
    EXPECT_EQ(fake.notifications->addedWith("com.velmar.tavrin.automationRefused"), 3);
    EXPECT_EQ(fake.notifications->delivered.at("com.velmar.tavrin.automationRefused").body,
              "tavrin://arm?pid=x: \"x\" is not a process id.");
}

// The same lease is worded in two ways: the arm state carries the short menu text, while the
// status answer has the longer one with the process id.
TEST_F(ArmLeaseWiringTest, StatusNamesTheLeasesAndTheArmStateCarriesTheMenuRows) {
    launch();
    std::vector<ArmState> announced;
    // The registration is kept in a local variable because destroying it ends the subscription.
    auto subscription = app->observeArmState([&](const ArmState& s) { announced.push_back(s); });
    auto make = caller("make", 4242);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().leaseHolds, std::vector<std::string>{"Armed while make runs"});
    const AutomationAnswer status = app->performAction(AutomationAction::status);
    EXPECT_EQ(status.value, "armed");
    EXPECT_EQ(status.leases, std::vector<std::string>{"while make (pid 4242) runs"});

    // Leases do not outlive the process: a quit ends them and says so to their callers.
    app->applicationWillTerminate();
    EXPECT_EQ(make->endedReasons, std::vector<std::string>{"Tavrin quit"});
    EXPECT_FALSE(fake.root->overrideSet);
}

} // namespace
} // namespace tavrin::testing
