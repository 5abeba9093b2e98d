/*
 * Drives LogindLockStanding through losses and returns of the bus, of logind and of the session,
 * with neither a real bus nor real waiting. The fixture answers the hooks from its own fields and
 * virtual time moves only when a test advances it. Each test sends events and then compares what
 * was reported, how often the locks were reclaimed, and whether the standing is still blind or
 * watching. Once a loss is reported the watching is over, until start() is called again.
 */
#include "platform/linux/LogindLockStanding.h"

#include "fakes/VirtualTime.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace tavrin {
namespace {

using Change = OverrideStanding::Change;
using Reclaim = LogindLockStanding::Reclaim;
using namespace std::chrono_literals;

// The standing with scripted answers of logind: each reclaim takes the next answer (failed when none is left).
struct LogindLockStandingTest : ::testing::Test {
    testing::VirtualTime time;
    std::deque<Reclaim> answers;
    int reclaims = 0;
    std::optional<bool> active = true;
    std::vector<Change> told;
    // Declared last because members are built in order: it takes the clock by reference, and its
    // hooks use the fields above.
    LogindLockStanding standing{time, LogindLockStanding::Hooks{
                                          .reclaim =
                                              [this](std::string& error) {
                                                  ++reclaims;
                                                  if (answers.empty()) {
                                                      error = "no answer";
                                                      return Reclaim::failed;
                                                  }
                                                  const Reclaim answer = answers.front();
                                                  answers.pop_front();
                                                  return answer;
                                              },
                                          .sessionActive = [this] { return active; },
                                          .report = [this](const OverrideStanding& s) { told.push_back(s.change); },
                                          .log = {},
                                      }};

    void SetUp() override { standing.start(); }
};

TEST_F(LogindLockStandingTest, AnInactiveSessionIsToldAndItsReturnChecksTheLocks) {
    standing.sessionActiveChanged(false);
    // The repeated event adds no second report, and going inactive does not touch the locks.
    standing.sessionActiveChanged(false);
    EXPECT_EQ(told, (std::vector<Change>{Change::notHonoured}));
    EXPECT_EQ(reclaims, 0);

    answers = {Reclaim::stood};
    standing.sessionActiveChanged(true);
    EXPECT_EQ(told, (std::vector<Change>{Change::notHonoured, Change::honouredAgain}));
    EXPECT_EQ(reclaims, 1);

    // Back in front but the locks cannot be had again: lost, and nothing more is told.
    standing.sessionActiveChanged(false);
    // The script is empty by now, so this reclaim fails.
    standing.sessionActiveChanged(true);
    EXPECT_EQ(told.back(), Change::lost);
    EXPECT_FALSE(standing.watching());
    standing.sessionActiveChanged(false);
    // Four reports in all: notHonoured, honouredAgain, notHonoured, lost. The event after the loss
    // adds none.
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(LogindLockStandingTest, ABusThatComesBackWithTheLocksWithinTheGraceKeepsTheArm) {
    standing.busLost();
    EXPECT_TRUE(standing.blind());
    time.advance(LogindLockStanding::kRestoreGrace - 1s);
    // The bus is back before logind is: the grace goes on until logind answers.
    standing.busBack();
    // busBack asked for the locks and got no answer, yet that is not a loss while the grace runs.
    EXPECT_TRUE(standing.blind());
    answers = {Reclaim::retaken};
    standing.logindArrived();
    EXPECT_FALSE(standing.blind());
    // Long past the end of the first grace, to show that its timer no longer has any effect.
    time.advance(1h);
    EXPECT_EQ(told, (std::vector<Change>{Change::honouredAgain}));
    EXPECT_TRUE(standing.watching());
}

TEST_F(LogindLockStandingTest, ABusBackBeforeLogindAnswersIsAskedAgainWithinTheGrace) {
    standing.busLost();
    standing.busBack();
    EXPECT_EQ(reclaims, 1);
    // A failed answer during the grace is asked again after each kRecheck: once at busBack, then
    // after one and after two intervals. The test relies on two intervals fitting into the grace.
    time.advance(LogindLockStanding::kRecheck);
    EXPECT_EQ(reclaims, 2);
    answers = {Reclaim::stood};
    time.advance(LogindLockStanding::kRecheck);
    EXPECT_EQ(reclaims, 3);
    EXPECT_FALSE(standing.blind());
    time.advance(1h);
    EXPECT_EQ(reclaims, 3);
    // Locks that stood through the gap tell nothing, whereas retaken ones are reported as
    // honouredAgain.
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(standing.watching());
}

TEST_F(LogindLockStandingTest, WhatDoesNotComeBackWithinTheGraceIsLost) {
    for (const bool viaLogind : {false, true}) {
        SCOPED_TRACE(viaLogind ? "logind left" : "bus lost");
        told.clear();
        // The second round reuses the standing that was lost in the first, so it has to be started
        // anew and the reports cleared.
        standing.start();
        viaLogind ? standing.logindLeft() : standing.busLost();
        // One millisecond short of the grace nothing is told; the next one brings the loss.
        time.advance(LogindLockStanding::kRestoreGrace - 1ms);
        EXPECT_TRUE(told.empty());
        time.advance(1ms);
        EXPECT_EQ(told, (std::vector<Change>{Change::lost}));
        EXPECT_FALSE(standing.watching());
    }
}

TEST_F(LogindLockStandingTest, ALogindRestartIsCheckedAtOnce) {
    // The locks stood through the restart: nothing to tell.
    answers = {Reclaim::stood};
    standing.logindArrived();
    EXPECT_TRUE(told.empty());
    // Restarted without them: taken again and told; when they cannot be had, lost at once.
    answers = {Reclaim::retaken};
    standing.logindArrived();
    EXPECT_EQ(told, (std::vector<Change>{Change::honouredAgain}));
    // No answer is left, so the reclaim fails. With no grace running, that is a loss at once,
    // unlike a failure after busLost.
    standing.logindArrived();
    EXPECT_EQ(told, (std::vector<Change>{Change::honouredAgain, Change::lost}));
}

TEST_F(LogindLockStandingTest, ASessionFoundInactiveAfterTheBusCameBackIsTold) {
    standing.busLost();
    // Changed without an event, as a signal sent while the bus was away would be missed. The
    // standing has to ask the hook itself on its return.
    active = false;
    answers = {Reclaim::stood};
    standing.busBack();
    // The locks stood, which alone would tell nothing; the report comes from the inactive session.
    EXPECT_EQ(told, (std::vector<Change>{Change::notHonoured}));
    EXPECT_TRUE(standing.inactive());
    // Released meanwhile: a late grace or event tells nothing.
    standing.stop();
    standing.sessionActiveChanged(true);
    standing.busLost();
    time.advance(1h);
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
} // namespace tavrin
