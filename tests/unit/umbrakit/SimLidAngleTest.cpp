// The lid-angle sensor, observer and driver on the simulated MacBook's devices (state in a temporary directory).
#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/lid/SimLidAngleHid.h"
#include "platform/sim/lid/SimModifierKeys.h"
#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "unit/sim/SimTestDir.h"
#include "unit/umbrakit/UmbraFakes.h"

#include "UmbraKit/sensing/LidAngleSensor.h"
#include "UmbraKit/sensing/LidProgressDriver.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using umbra::EventSourceState;
using umbra::LidAngleSensor;

// Opens one machine on a temporary state directory and both devices on that machine. If the
// machine fails to open, the devices stay null and the constructor's EXPECT reports the error
// text, but the test body still runs.
struct SimRig {
    // Declared first, so it is destroyed last, after the machine and devices that were opened on
    // its state path.
    testing::SimTestDir dir;
    std::shared_ptr<SimMachine> machine;
    std::shared_ptr<SimLidAngleDevice> lid;
    std::shared_ptr<SimModifierKeysDevice> keysDevice;

    SimRig() {
        std::string e;
        machine = SimMachine::open(dir.state(), e);
        lid = machine ? SimLidAngleDevice::open(machine, e) : nullptr;
        keysDevice = machine ? SimModifierKeysDevice::open(machine, e) : nullptr;
        EXPECT_TRUE(lid && keysDevice) << e;
    }
    // A second view of the same machine, as tavrin-sim has while the application runs.
    std::shared_ptr<SimLidAngleDevice> anotherLid() const {
        // Opens a second SimMachine on the same directory instead of sharing the pointer, so
        // whatever the two views have in common must travel through the stored state.
        std::string e;
        return SimLidAngleDevice::open(SimMachine::open(dir.state(), e), e);
    }
};

TEST(SimLidAngle, SensorReadsTheSimulatedReport) {
    SimRig rig;
    SimLidAngleHid hid(rig.lid);
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->read(), 110) << "a fresh machine's lid stands at 110 degrees";

    auto other = rig.anotherLid();
    struct Step {
        const char* name;
        std::function<void(SimLidAngleDevice&)> input;
        std::optional<std::uint16_t> expected;
    };
    // The steps build on each other and each is followed by exactly one read, which uses up a
    // fault armed for one reading. That is why "after the zero" expects 272 again without setting
    // an angle.
    const Step steps[] = {
        {"44", [](SimLidAngleDevice& d) { d.setAngle(44); }, 44},
        {"272", [](SimLidAngleDevice& d) { d.setAngle(272); }, 272},
        {"zero reading", [](SimLidAngleDevice& d) { d.zeroNextReadings(1); }, std::nullopt},
        {"after the zero", [](SimLidAngleDevice&) {}, 272},
        {"short report", [](SimLidAngleDevice& d) { d.shortenNextReports(1); }, std::nullopt},
        {"read failure", [](SimLidAngleDevice& d) { d.failNextReads(1); }, std::nullopt},
        {"angle 0 itself", [](SimLidAngleDevice& d) { d.setAngle(0); }, std::nullopt},
        {"16 bits", [](SimLidAngleDevice& d) { d.setAngle(65535); }, 65535},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.input(*other); // set from another view: the state is the machine's, not the object's
        EXPECT_EQ(sensor->read(), s.expected);
    }
    // One read before the loop plus eight steps makes 9: zeroed, short and failed reads count too,
    // and creating the sensor reads nothing.
    EXPECT_EQ(rig.lid->state().reads[0], 9u);
}

TEST(SimLidAngle, VanishingDeviceKeepsTheOldSessionUntilAReopenWorks) {
    SimRig rig;
    SimLidAngleHid hid(rig.lid);
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);

    // The device goes away while the sensor holds an open session, so reopen() finds nothing to
    // open and the old session has to stay in place.
    rig.lid->setPresent(false);
    EXPECT_FALSE(sensor->reopen());
    EXPECT_EQ(sensor->read(), std::nullopt);
    EXPECT_EQ(rig.lid->state().reads[0], 1u) << "the read still went to the old session";

    rig.lid->setPresent(true);
    EXPECT_EQ(sensor->read(), std::nullopt) << "a session from before the vanish stays stale";
    EXPECT_TRUE(sensor->reopen());
    EXPECT_EQ(sensor->read(), 110);

    rig.lid->setOpenFails(true);
    EXPECT_FALSE(sensor->reopen());
    EXPECT_EQ(sensor->read(), 110) << "a failed reopen leaves the working session in service";
    // With opens failing there is no earlier session to fall back on, so create() returns null
    // where reopen() kept its working one.
    EXPECT_EQ(LidAngleSensor::create(hid), nullptr);
}

TEST(SimLidAngle, MatchingAndTwoDevices) {
    SimRig rig;
    SimLidAngleHid hid(rig.lid);
    // Criteria that do not fit the device give null, while an empty set matches whatever is
    // present.
    EXPECT_EQ(hid.openFirstMatching({{"VendorID", 1452}, {"ProductID", 1}}), nullptr);
    EXPECT_NE(hid.openFirstMatching({}), nullptr);

    // The two angles differ, 110 and 45, so the value shows which device was opened; the zero read
    // count confirms that the second was left alone.
    rig.lid->setDeviceCount(2);
    rig.lid->setSecondAngle(45);
    auto sensor = LidAngleSensor::create(hid);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->read(), 110);
    EXPECT_EQ(rig.lid->state().reads[1], 0u);

    rig.lid->setPresent(false);
    EXPECT_EQ(LidAngleSensor::create(hid), nullptr) << "no sensor on a machine without the device";
    // reset() has to undo everything changed above: the missing device, the count of two and the
    // second angle's setup.
    rig.lid->reset();
    const auto s = rig.lid->state();
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.devices, 1);
    EXPECT_EQ(s.angle, 110);
    EXPECT_NE(LidAngleSensor::create(hid), nullptr);
}

TEST(SimModifierKeys, HardwareAndSessionStatesAreSeparate) {
    SimRig rig;
    SimModifierKeys keys(rig.keysDevice);
    const auto option = umbra::kEventFlagMaskAlternate;
    EXPECT_EQ(keys.flagsState(EventSourceState::hidSystem), 0u);
    // Only the hardware state gets the key here, so a session state that also showed it would mean
    // the two are mixed up. The lines below check the reverse case.
    rig.keysDevice->setKeys(EventSourceState::hidSystem, option, true);
    EXPECT_EQ(keys.flagsState(EventSourceState::hidSystem) & option, option);
    EXPECT_EQ(keys.flagsState(EventSourceState::combinedSession) & option, 0u);
    rig.keysDevice->setKeys(EventSourceState::combinedSession, option, true);
    rig.keysDevice->setKeys(EventSourceState::hidSystem, option, false);
    EXPECT_EQ(keys.flagsState(EventSourceState::hidSystem) & option, 0u);
    EXPECT_EQ(keys.flagsState(EventSourceState::combinedSession) & option, option);

    std::string e;
    auto other = SimModifierKeysDevice::open(SimMachine::open(rig.dir.state(), e), e);
    ASSERT_NE(other, nullptr) << e;
    EXPECT_EQ(other->flags(EventSourceState::combinedSession) & option, option);
    // Resetting through the second view must show up in keys, which was built on the first.
    other->reset();
    EXPECT_EQ(keys.flagsState(EventSourceState::combinedSession), 0u);
}

// The driver on the simulated machine, its observer turned by hand.
struct SimDriverRig : SimRig {
    // The base class has already opened the devices when these members are built. The driver is
    // declared after the fakes it is given, so it is destroyed before them.
    SimLidAngleHid hid{lid};
    SimModifierKeys keys{keysDevice};
    umbra::testing::ManualUptime uptime;
    umbra::testing::ManualMainQueue main;
    umbra::testing::RecordingSystemLog log;
    // Borrowed pointer to the queue handed over by the factory below, whose unique_ptr passes
    // ownership on. It is null until the factory has run, and tick() dereferences it unchecked.
    umbra::testing::ManualSerialQueue* queue = nullptr;
    std::unique_ptr<umbra::LidProgressDriver> driver;
    std::vector<bool> edges;
    std::vector<std::string> diags;
    int samples = 0;

    SimDriverRig() {
        driver = umbra::LidProgressDriver::create({hid, keys, uptime, main, log,
                                                   [this] {
                                                       auto q = std::make_unique<umbra::testing::ManualSerialQueue>();
                                                       queue = q.get();
                                                       return q;
                                                   }},
                                                  [this](double, double) { ++samples; });
        // The switches and callbacks are set before start(), so the first tick already runs with
        // them.
        driver->setOnDemandSampling(true);
        driver->setOnActivation([this](bool on) { edges.push_back(on); });
        driver->setDiag([this](const std::string& s) { diags.push_back(s); });
        driver->start();
    }
    // Changes both states together, as the armed message in the test below reports each of them
    // separately.
    void option(bool down) {
        keysDevice->setKeys(EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, down);
        keysDevice->setKeys(EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, down);
    }
    // One sampler period by hand. The clock moves first so that the handler sees the new time, and
    // the main queue is drained last so that calls posted during the tick have reached edges and
    // samples when tick() returns.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            uptime.now = uptime.now + 1.0 / 30;
            queue->fire();
            main.drain();
        }
    }
};

TEST(SimLidAngle, OptionAndCloseOnTheSimulatedMachine) {
    SimDriverRig rig;
    rig.tick(2); // Option up: nothing is read
    EXPECT_EQ(rig.lid->state().reads[0], 0u);
    rig.option(true);
    // Three ticks at the resting 110 degrees give the gesture its starting angle before the lid
    // moves.
    rig.tick(3);
    for (std::uint16_t a : {109, 108, 107}) {
        rig.lid->setAngle(a);
        rig.tick();
    }
    EXPECT_EQ(rig.edges, std::vector<bool>{true});
    // Closing from 110 to 107 is the 3 degrees in the text, and hid=1 ses=1 matches option()
    // having set both states.
    EXPECT_EQ(rig.diags.back(), "gesture: armed via tilt @107deg (closed 3deg) [hid=1 ses=1]");
}

TEST(SimLidAngle, DeviceThatVanishesAndReturnsIsReopenedByTheObserver) {
    SimDriverRig rig;
    rig.option(true);
    // Ten good ticks first, so the failures that follow interrupt a working session and the sample
    // count has a baseline.
    rig.tick(10);
    const int before = rig.samples;
    rig.lid->setPresent(false);
    // 15 ticks without the device and 14 on the stale session make 29 failed reads in a row; the
    // device's return alone does not restart the count.
    rig.tick(15);
    rig.lid->setPresent(true); // back, but the open session is stale
    rig.tick(14);
    EXPECT_EQ(rig.samples, before) << "29 failures: the session is still the stale one";
    rig.tick(); // the thirtieth failure reopens
    // The tick that reopens yields no sample itself; this next one reads through the new session,
    // hence exactly one more than before.
    rig.tick();
    EXPECT_EQ(rig.samples, before + 1);
    // At 30 ticks a second the tenth failure comes after 10/30 s, the 333 ms in the first text.
    // The comparison covers the whole list, so a repeated message or one about a gesture would
    // fail it too.
    const std::vector<std::string> expected = {
        "sensor: 10 dead reads (~333ms)",
        "sensor: reopen succeeded after 30 dead reads",
        "sensor: recovered after 30 dead reads",
    };
    EXPECT_EQ(rig.diags, expected);
}

} // namespace
} // namespace tavrin
