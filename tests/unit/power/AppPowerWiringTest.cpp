#include "Tavrin/app/PreferenceKeys.h"
#include "platform/macshaped/PmsetDisplaySleep.h"
#include "unit/power/PowerFakes.h"
#include "unit/tavrin/AppFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

// The application controller with the power ports a test gives it (none by default).
struct AppPowerWiringTest : AppFixture {
    FakePowerSources* sources = nullptr;
    FakeToolRunner* tools = nullptr;

    void armed() {
        launch();
        ASSERT_TRUE(app->setArmed(true));
    }
};

// The same with power sources and pmset's display sleep on a scripted tool runner, given before the controller is
// built.
struct AppWithPowerPortsTest : AppPowerWiringTest {
    void SetUp() override {
        auto s = std::make_unique<FakePowerSources>();
        auto t = std::make_unique<FakeToolRunner>(time);
        sources = s.get();
        tools = t.get();
        fake.platform.powerSources = std::move(s);
        fake.platform.displaySleep = std::make_unique<PmsetDisplaySleep>(std::move(t));
        AppPowerWiringTest::SetUp();
    }
};

// The same with a thermal pressure and a lid the test sets, and the thermal safety switched on.
struct AppWithThermalTest : AppPowerWiringTest {
    FakeThermalState* thermal = nullptr;
    FakeLidState* lid = nullptr;

    void SetUp() override {
        auto t = std::make_unique<FakeThermalState>();
        auto l = std::make_unique<FakeLidState>();
        thermal = t.get();
        lid = l.get();
        fake.platform.thermalState = std::move(t);
        fake.platform.lidState = std::move(l);
        AppPowerWiringTest::SetUp();
        fake.preferences->set(PreferenceKeys::thermalDisarm, true);
    }
};

TEST_F(AppPowerWiringTest, WithoutPowerPortsWakeStillReappliesAndLidCloseIsHarmless) {
    armed();
    EXPECT_FALSE(app->hasPowerSourceObserver());
    EXPECT_FALSE(app->hasLidObserver()) << "a root domain without interest notifications gives no lid observer";
    EXPECT_EQ(app->lastBatteryPercent(), std::nullopt);
    EXPECT_EQ(app->lastOnBattery(), false);
    app->systemDidWake();
    EXPECT_TRUE(logged("re-applied tavrin flag after system wake"));
    app->handleLidChange(true);
    time.drain();
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(app->lastDisplaySleepRequest(), std::nullopt);
}

TEST_F(AppWithPowerPortsTest, PowerSourceChangesAreLookedAtOnlyWhileArmed) {
    sources->battery(60, true);
    launch();
    ASSERT_TRUE(app->hasPowerSourceObserver());
    sources->change();
    app->systemDidWake();
    EXPECT_EQ(count("re-applied tavrin flag after power-source change"), 0);
    EXPECT_EQ(count("re-applied tavrin flag after system wake"), 0);

    ASSERT_TRUE(app->setArmed(true));
    EXPECT_EQ(app->lastBatteryPercent(), 60);
    EXPECT_EQ(app->lastOnBattery(), true);
    sources->battery(55, false);
    sources->change();
    EXPECT_EQ(count("re-applied tavrin flag after power-source change"), 1);
    EXPECT_EQ(app->lastBatteryPercent(), 55);
    EXPECT_EQ(app->lastOnBattery(), false);
}

TEST_F(AppWithPowerPortsTest, LowBatteryDisarmPostsTheNotificationWithTheCharge) {
    fake.preferences->set("lowBatteryDisarm", true);
    sources->battery(35, true);
    armed();
    sources->battery(20, true);
    sources->change();
    EXPECT_FALSE(app->isEnabled());
    EXPECT_TRUE(logged("low battery (20% <= 20%); disarming"));
    ASSERT_FALSE(fake.notifications->added.empty());
    EXPECT_EQ(fake.notifications->added.back().identifier, "com.velmar.tavrin.lowBatteryDisarm");
    EXPECT_THAT(fake.notifications->added.back().body, ::testing::HasSubstr("Battery dropped to 20%."));
}

TEST_F(AppWithPowerPortsTest, LidClosedWhileArmedRequestsDisplaySleepOnce) {
    launch();
    app->handleLidChange(true); // disarmed: no request
    time.drain();
    EXPECT_TRUE(tools->runs.empty());
    ASSERT_TRUE(app->setArmed(true));
    app->handleLidChange(true);
    time.drain();
    ASSERT_EQ(tools->runs.size(), 1u);
    EXPECT_EQ(tools->runs[0].path, "/usr/bin/pmset");
    ASSERT_TRUE(app->lastDisplaySleepRequest().has_value());
    EXPECT_EQ(app->lastDisplaySleepRequest()->pid, 500);
    EXPECT_TRUE(logged("pmset displaysleepnow completed"));
    app->handleLidChange(std::nullopt);
    EXPECT_EQ(tools->runs.size(), 1u);
    EXPECT_TRUE(app->isEnabled());
}

// Each arm takes the pressure at that moment as its first look: a machine armed already hot is not disarmed for it,
// and the watch runs from the arm, so a rise past that look disarms at once.
TEST_F(AppWithThermalTest, AnArmWithTheLidShutWatchesFromThePressureAtTheArm) {
    lid->closed = true;
    thermal->pressure = ThermalPressure::serious;
    armed();
    EXPECT_EQ(thermal->observers(), 1);
    time.advance(std::chrono::minutes(6));
    EXPECT_TRUE(app->isEnabled()) << "serious at the arm is the baseline, not a rise";
    thermal->change(ThermalPressure::critical);
    EXPECT_FALSE(app->isEnabled());
}

TEST_F(AppWithThermalTest, ADisarmEndsTheWatch) {
    lid->closed = true;
    armed();
    ASSERT_EQ(thermal->observers(), 1);
    ASSERT_TRUE(app->setArmed(false));
    EXPECT_EQ(thermal->observers(), 0);
    thermal->change(ThermalPressure::critical);
    EXPECT_TRUE(fake.notifications->added.empty()) << "a disarmed machine is not disarmed again to cool down";
}

} // namespace
} // namespace tavrin::testing
