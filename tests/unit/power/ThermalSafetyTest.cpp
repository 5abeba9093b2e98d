/*
 * Checks when heat disarms an armed session whose lid is closed: critical pressure does so at
 * once, serious pressure after being held for five minutes. The fixture plays the arm controller,
 * and its hooks give the safety the current state and carry out the disarm. Tests arm first, which
 * records the pressure of that moment as the baseline, then change the pressure, the lid or the
 * virtual time and count disarms and notifications. A disarm needs a rise above the baseline,
 * which is why several tests cool the machine before heating it again.
 */
#include "Tavrin/power/ThermalSafety.h"
#include "fakes/VirtualTime.h"
#include "unit/power/PowerFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeThermalState;

// The arm controller around the safety: armed with the lid closed unless a test says otherwise.
struct ThermalSafetyTest : ::testing::Test {
    FakeThermalState thermal;
    testing::VirtualTime time;
    bool armed = false;
    bool lidClosed = true;
    bool safetyOn = true;
    // What the disarm hook reports back. The hook clears armed either way, so this decides only
    // whether a notification may follow.
    bool disarmSucceeds = true;
    int disarmCalls = 0;
    std::vector<std::string> logs;
    std::vector<ThermalPressure> notifications;
    // Comes after the fields that its hooks read, so they are ready before it is built and still
    // there while it is destroyed.
    ThermalSafety safety{thermal, time,
                         ThermalSafety::Hooks{
                             .isArmed = [this] { return armed; },
                             .isLidClosed = [this] { return lidClosed; },
                             .safetyEnabled = [this] { return safetyOn; },
                             .disarm =
                                 [this] {
                                     ++disarmCalls;
                                     armed = false; // as setArmed(false) leaves it, confirmed or not
                                     // Calls back into the safety while it is still inside its own
                                     // disarm call. Its state must already be consistent when it
                                     // invokes the hook, or this update could disarm a second
                                     // time.
                                     safety.update();
                                     return disarmSucceeds;
                                 },
                             .log = [this](const std::string& line) { logs.push_back(line); },
                             .notifyThermalDisarm = [this](ThermalPressure p) { notifications.push_back(p); },
                         }};

    // The flag is set first because the safety asks isArmed through its hook. No update() follows,
    // so recording the baseline must also be enough to start the watching.
    void arm() {
        armed = true;
        safety.recordThermalBaseline();
    }
    // Changing lidClosed alone tells the safety nothing; the update makes it read the lid again
    // and start or stop watching.
    void setLid(bool closed) {
        lidClosed = closed;
        safety.update();
    }
};

TEST_F(ThermalSafetyTest, CriticalWithTheLidClosedDisarmsAtOnce) {
    arm();
    thermal.change(ThermalPressure::critical);
    EXPECT_EQ(disarmCalls, 1);
    EXPECT_THAT(logs, ElementsAre("thermal: critical with the lid closed; disarming"));
    EXPECT_THAT(notifications, ElementsAre(ThermalPressure::critical));
    EXPECT_EQ(thermal.observers(), 0); // disarmed: nothing watches any more
    // Later changes while disarmed do nothing: one notification per disarm.
    thermal.change(ThermalPressure::nominal);
    thermal.change(ThermalPressure::critical);
    EXPECT_EQ(disarmCalls, 1);
    EXPECT_EQ(notifications.size(), 1u);
}

// Pins the limit from both sides: 299 seconds of serious pressure do nothing, 300 seconds disarm
// once.
TEST_F(ThermalSafetyTest, SeriousDisarmsAfterFiveMinutesHeld) {
    struct Case {
        const char* name;
        std::chrono::seconds held;
        int disarms;
    };
    for (const Case& c : {Case{"4:59", 299s, 0}, Case{"5:00", 300s, 1}}) {
        SCOPED_TRACE(c.name);
        disarmCalls = 0;
        notifications.clear();
        logs.clear();
        // Set before arming so that the baseline is cool. The row before ended at serious, and
        // arming at that level would leave no rise to react to.
        thermal.pressure = ThermalPressure::nominal;
        arm();
        thermal.change(ThermalPressure::serious);
        time.advance(c.held);
        EXPECT_EQ(disarmCalls, c.disarms);
        EXPECT_EQ(notifications.size(), static_cast<std::size_t>(c.disarms));
        if (c.disarms == 1) {
            EXPECT_THAT(logs, ElementsAre("thermal: serious with the lid closed; disarming"));
            EXPECT_THAT(notifications, ElementsAre(ThermalPressure::serious));
        }
        // The 4:59 row ends still armed with its hold one second short. Disarming here ends that
        // hold, so it cannot fire during the next row.
        armed = false;
        safety.update();
    }
}

// Holds do not add up. Four minutes, a drop to fair and another 4:59 make almost nine minutes of
// serious pressure, yet the disarm comes only when the second hold reaches five minutes by itself.
TEST_F(ThermalSafetyTest, LeavingSeriousStartsTheHoldAfresh) {
    arm();
    thermal.change(ThermalPressure::serious);
    time.advance(4min);
    thermal.change(ThermalPressure::fair);
    thermal.change(ThermalPressure::serious);
    time.advance(4min + 59s);
    EXPECT_EQ(disarmCalls, 0);
    time.advance(1s);
    EXPECT_EQ(disarmCalls, 1);
    // Serious rising to critical within the hold disarms at once.
    arm();
    // The pressure was still serious when the session was armed again, so it became the baseline.
    // Falling to nominal first makes the next serious a rise.
    thermal.change(ThermalPressure::nominal);
    thermal.change(ThermalPressure::serious);
    time.advance(1min);
    thermal.change(ThermalPressure::critical);
    // The count runs on from the first half: one disarm there and one here.
    EXPECT_EQ(disarmCalls, 2);
}

TEST_F(ThermalSafetyTest, LidOpenOrSwitchedOffNeverDisarms) {
    // Lid open: nothing is watched at all.
    lidClosed = false;
    arm();
    EXPECT_EQ(thermal.observers(), 0);
    thermal.change(ThermalPressure::critical);
    time.advance(10min);
    EXPECT_EQ(disarmCalls, 0);
    // The lid opens during a serious hold: the hold ends with it.
    thermal.pressure = ThermalPressure::nominal;
    // The pressure went back to nominal while nothing was watching, so closing the lid here meets
    // a cool machine and does not count as a rise.
    setLid(true);
    thermal.change(ThermalPressure::serious);
    setLid(false);
    time.advance(10min);
    EXPECT_EQ(disarmCalls, 0);
    // Switched off.
    safetyOn = false;
    setLid(true);
    thermal.change(ThermalPressure::critical);
    time.advance(10min);
    EXPECT_EQ(disarmCalls, 0);
    // Switched off while a serious hold runs.
    safetyOn = true;
    thermal.pressure = ThermalPressure::nominal;
    safety.update();
    thermal.change(ThermalPressure::serious);
    // Deliberately without an update(): the hold is still running, so the safety has to ask
    // safetyEnabled again when the five minutes are up.
    safetyOn = false;
    time.advance(5min);
    EXPECT_EQ(disarmCalls, 0);
    EXPECT_TRUE(notifications.empty());
}

TEST_F(ThermalSafetyTest, ClosingTheLidOnAHotMachineCountsAsARise) {
    // Armed cool with the lid open; the machine is critical by the time the lid shuts.
    lidClosed = false;
    arm();
    // Changed while the lid is open and nobody watches. The safety finds the new pressure only
    // when the lid closes, and compares it with the baseline from arming.
    thermal.pressure = ThermalPressure::critical;
    setLid(true);
    EXPECT_EQ(disarmCalls, 1);
}

// The baseline is critical here, so staying critical is no rise, however long it lasts. Cooling to
// fair lowers the baseline, and the return to critical then disarms.
TEST_F(ThermalSafetyTest, ArmingAnAlreadyHotMachineWaitsForItToCool) {
    thermal.pressure = ThermalPressure::critical;
    arm();
    EXPECT_EQ(disarmCalls, 0);
    time.advance(10min);
    EXPECT_EQ(disarmCalls, 0);
    thermal.change(ThermalPressure::fair);
    thermal.change(ThermalPressure::critical);
    EXPECT_EQ(disarmCalls, 1);
}

// The log line announces the attempt and is written even though the disarm fails. The notification
// states a result, so it waits for the hook to return true.
TEST_F(ThermalSafetyTest, FailedDisarmPostsNoNotification) {
    disarmSucceeds = false;
    arm();
    thermal.change(ThermalPressure::critical);
    EXPECT_EQ(disarmCalls, 1);
    EXPECT_THAT(logs, ElementsAre("thermal: critical with the lid closed; disarming"));
    EXPECT_TRUE(notifications.empty());
}

} // namespace
} // namespace tavrin
