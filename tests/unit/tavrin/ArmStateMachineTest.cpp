/*
 * Tests how the controller moves between armed, disarmed and restore pending, the state it enters
 * when clearing the kernel override is not confirmed. A test sets failures on the fake root, asks
 * for a change, and compares the answer with the root calls, the stored preference, the log and
 * the notifications. Retries of the clear run on virtual time, so a test steps from one attempt to
 * the next without waiting. A positive failure count is used up call by call, while -1 fails until
 * it is changed.
 */
#include "unit/tavrin/AppFixture.h"

#include <chrono>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

constexpr const char* kRestoreId = "com.velmar.tavrin.kernelRestoreFailed";

using ArmStateMachineTest = AppFixture;

// The second call is not skipped: the root gets another set, while the assertion and the log line
// stay single. Two sets in all also means that the launch sent none.
TEST_F(ArmStateMachineTest, ArmingTwiceResendsTheOverrideAndLogsOnce) {
    launch();
    EXPECT_TRUE(app->setArmed(true));
    EXPECT_TRUE(app->setArmed(true));
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(fake.root->setCalls(), 2);
    EXPECT_EQ(fake.assertions->live.size(), 1u);
    EXPECT_EQ(count("armed"), 1);
    EXPECT_EQ(storedBool("tavrinEnabled"), true);
}

TEST_F(ArmStateMachineTest, FailedArmStaysDisarmedAndRecordsIt) {
    launch();
    fake.root->failSets = 1;
    EXPECT_FALSE(app->setArmed(true));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_TRUE(logged("arm FAILED: TavrinController.enable() did not succeed"));
    // False, not nullopt: a failed arm is written to the preferences too.
    EXPECT_EQ(storedBool("tavrinEnabled"), false);
    EXPECT_TRUE(fake.assertions->live.empty());

    // A re-send that fails while armed does not leave the earlier override standing behind a disarmed icon.
    ASSERT_TRUE(app->setArmed(true));
    fake.root->failSets = 1;
    EXPECT_FALSE(app->setArmed(true));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
    EXPECT_TRUE(fake.assertions->live.empty());
    EXPECT_TRUE(logged("disarmed"));
}

// A clear makes further tries within the same call, so one failure is made good before
// setArmed(false) returns. It reports success and leaves no timer or notification behind.
TEST_F(ArmStateMachineTest, DisarmWhoseFirstClearFailsStillDisarmsWithoutRetryState) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    fake.root->failClears = 1;
    EXPECT_TRUE(app->setArmed(false));
    EXPECT_TRUE(logged("disarmed"));
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_TRUE(fake.notifications->added.empty());
    EXPECT_EQ(storedBool("tavrinEnabled"), false);
}

// While the clears keep failing, the wait doubles from 1 s to 32 s; the next doubling would give
// 64 s and is cut to 60 s, where it stays.
TEST_F(ArmStateMachineTest, AllClearsFailingRetryWithDoublingDelayCappedAt60ThenConfirm) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    fake.root->failClears = -1;
    EXPECT_FALSE(app->setArmed(false));
    EXPECT_FALSE(app->isEnabled());
    EXPECT_TRUE(app->kernelRestorePending());
    EXPECT_TRUE(logged("disarm FAILED: kernel flag clear not confirmed; entering visible retry state"));
    EXPECT_FALSE(logged("disarmed"));

    const std::chrono::seconds expectedDelays[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (std::size_t i = 0; i < std::size(expectedDelays); ++i) {
        SCOPED_TRACE(i);
        // nextDue() counts from the current virtual time, so after each step it equals the new
        // delay.
        ASSERT_EQ(time.nextDue(), expectedDelays[i]);
        const int clearsBefore = fake.root->clearCalls();
        time.advance(expectedDelays[i]);
        EXPECT_EQ(fake.root->clearCalls(), clearsBefore + 3); // two primary tries and a fresh connection
    }
    // A line names the wait after the attempt that just failed, so this list runs one step ahead
    // of the delays above: the attempt made after 1 s announces 2 s.
    const char* retryLines[] = {"2", "4", "8", "16", "32", "60", "60", "60", "60"};
    std::vector<std::string> expected;
    for (const char* s : retryLines) {
        expected.push_back(std::string("kernel flag restoration retry failed; next attempt in ") + s + "s");
    }
    std::vector<std::string> actual;
    for (const auto& l : lines) {
        if (l.rfind("kernel flag restoration retry failed", 0) == 0) {
            actual.push_back(l);
        }
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(fake.notifications->addedWith(kRestoreId), 1);
    EXPECT_EQ(fake.notifications->delivered.at(kRestoreId).title, "Lid sleep could not be restored");

    // The next attempt, 60 s on, succeeds. It ends the retries, takes the notification back and
    // sets the delay to 1 s again for a later failure.
    fake.root->failClears = 0;
    time.advance(60s);
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_EQ(app->kernelRestoreRetryDelay(), 1.0);
    EXPECT_EQ(count("kernel flag restoration confirmed after retry"), 1);
    EXPECT_EQ(fake.notifications->delivered.count(kRestoreId), 0u);
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_FALSE(fake.root->overrideSet);
}

// A retry from the menu replaces the waiting timer and does not add a second one. When it fails,
// the delay goes from 1 s to 2 s; when it succeeds, the timer is cancelled.
TEST_F(ArmStateMachineTest, MenuRetryCountsAsAFailedAttemptAndDoubles) {
    launch();
    fake.root->failClears = -1;
    // Nothing was armed, but a disarm sends a clear anyway, so its failure is enough to enter the
    // pending state.
    ASSERT_FALSE(app->setArmed(false));
    ASSERT_EQ(time.nextDue(), 1s);
    app->retryKernelRestoreFromMenu();
    EXPECT_EQ(app->kernelRestoreRetryDelay(), 2.0);
    EXPECT_EQ(time.nextDue(), 2s);
    EXPECT_EQ(time.pendingTimers(), 1u);
    fake.root->failClears = 0;
    app->retryKernelRestoreFromMenu();
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// The notification belongs to entering the pending state, not to each failure, so the user is told
// once however many attempts fail before it is left.
TEST_F(ArmStateMachineTest, OneNotificationPerEntryIntoRestorePending) {
    launch();
    fake.root->failClears = -1;
    ASSERT_FALSE(app->setArmed(false));
    // The first retry fails here and doubles the delay to 2 s. The two disarm requests after it
    // fail as well, but change neither the delay nor the number of timers.
    time.advance(1s);
    EXPECT_EQ(app->requestArmState(false), AutomationOutcome::kernelFailed);
    ASSERT_FALSE(app->setArmed(false));
    EXPECT_EQ(fake.notifications->addedWith(kRestoreId), 1);
    EXPECT_EQ(app->kernelRestoreRetryDelay(), 2.0); // re-entering keeps the grown delay
    EXPECT_EQ(time.pendingTimers(), 1u);

    fake.root->failClears = 0;
    ASSERT_TRUE(app->setArmed(true)); // a successful arm leaves the pending state as confirmed
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_EQ(fake.notifications->removed, std::vector<std::string>{kRestoreId});

    fake.root->failClears = -1;
    // Entering again after the pending state was left starts afresh, with a second notification
    // and a delay of 1 s.
    ASSERT_FALSE(app->setArmed(false));
    EXPECT_EQ(fake.notifications->addedWith(kRestoreId), 2);
    EXPECT_EQ(time.nextDue(), 1s);
}

TEST_F(ArmStateMachineTest, NotificationTextsAndAuthorization) {
    launch();
    // With permission denied, the failed disarm still asks for authorization but adds no
    // notification.
    fake.notifications->granted = false;
    fake.root->failClears = -1;
    ASSERT_FALSE(app->setArmed(false));
    EXPECT_TRUE(fake.notifications->added.empty()); // denied: no trace
    ASSERT_FALSE(fake.notifications->authorizationRequests.empty());
    EXPECT_EQ(fake.notifications->authorizationRequests.back(), 68u);
    ASSERT_NE(fake.notifications->delegate, nullptr);
    EXPECT_EQ(fake.notifications->delegate->willPresent({}), 24u);
    EXPECT_EQ(NotificationPoster::lowBatteryDisarmBody(9),
              "Battery dropped to 9%. The low-battery safety disarmed Tavrin so your Mac can sleep instead of running "
              "flat.");
    // The first ten characters are "Blocked.", a space and one more letter, which shows that the
    // given reason leads the body and further text follows.
    EXPECT_EQ(NotificationPoster::crashRecoveryUnavailableBody("Blocked.").substr(0, 10), "Blocked. T");
}

// Walks one controller through the answers. Before the launch, both requests are turned away and
// nothing reaches the root. Once armed, a repeated arm request sends nothing, unlike
// setArmed(true), which sends the set again.
TEST_F(ArmStateMachineTest, RequestArmStateInEveryState) {
    using O = AutomationOutcome;
    EXPECT_EQ(app->requestArmState(true), O::appNotReady);
    EXPECT_EQ(app->requestArmState(false), O::appNotReady);
    EXPECT_TRUE(fake.root->calls.empty());

    launch();
    const int afterLaunch = static_cast<int>(fake.root->calls.size());
    EXPECT_EQ(app->requestArmState(false), O::alreadyInState); // disarmed: a clear is sent anyway
    EXPECT_EQ(static_cast<int>(fake.root->calls.size()), afterLaunch + 1);
    EXPECT_EQ(app->requestArmState(true), O::armed);
    const int armedCalls = static_cast<int>(fake.root->calls.size());
    EXPECT_EQ(app->requestArmState(true), O::alreadyInState);
    EXPECT_EQ(static_cast<int>(fake.root->calls.size()), armedCalls); // nothing sent
    EXPECT_EQ(app->requestArmState(false), O::disarmed);

    fake.root->failSets = 1;
    EXPECT_EQ(app->requestArmState(true), O::kernelFailed);
    ASSERT_TRUE(app->setArmed(true));
    fake.root->failClears = -1;
    // The first failing request enters the pending state and the second finds it there; both
    // answer kernelFailed.
    EXPECT_EQ(app->requestArmState(false), O::kernelFailed);
    EXPECT_TRUE(app->kernelRestorePending());
    EXPECT_EQ(app->requestArmState(false), O::kernelFailed);
    fake.root->failClears = 0;
    // The clear works now, but the answer is not disarmed, because the arm had already ended when
    // the restore became pending.
    EXPECT_EQ(app->requestArmState(false), O::alreadyInState); // resolves the pending restore
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_EQ(time.pendingTimers(), 0u);
}

TEST_F(ArmStateMachineTest, ToggleFollowsTheArmState) {
    launch();
    app->toggleArmed();
    EXPECT_TRUE(app->isEnabled());
    app->toggleArmed();
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
}

// An unknown lid state changes nothing and sends nothing. A close is noted and keeps the arm, and
// an open disarms unless "staysArmed" is set.
TEST_F(ArmStateMachineTest, LidChanges) {
    launch();
    ASSERT_TRUE(app->setArmed(true));
    const auto callsBefore = fake.root->calls.size();
    app->handleLidChange(std::nullopt);
    EXPECT_TRUE(logged("lid state-change notification: AppleClamshellState unavailable; preserving current state"));
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(fake.root->calls.size(), callsBefore);

    app->handleLidChange(true); // closing never disarms
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(app->didFullyClose());

    fake.preferences->set("staysArmed", true);
    app->handleLidChange(false);
    EXPECT_TRUE(app->isEnabled());

    fake.preferences->set("staysArmed", false);
    // No close comes in between: a report of an open lid is enough to disarm.
    app->handleLidChange(false);
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(fake.root->overrideSet);
    time.drain();
}

// Destroying the controller has to cancel its retry timer. A callback left behind would run on a
// destroyed object once the 120 s pass its due time.
TEST_F(ArmStateMachineTest, RetryTimerDiesWithTheController) {
    launch();
    fake.root->failClears = -1;
    ASSERT_FALSE(app->setArmed(false));
    ASSERT_EQ(time.pendingTimers(), 1u);
    app.reset();
    EXPECT_EQ(time.pendingTimers(), 0u);
    time.advance(120s);
}

} // namespace
} // namespace tavrin
