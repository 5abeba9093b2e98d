#include "Tavrin/updates/UpdaterController.h"
#include "Tavrin/app/PreferenceKeys.h"
#include "unit/tavrin/AppFixture.h"

#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

using std::chrono::minutes;

struct UpdaterControllerTest : ::testing::Test {
    FakeUpdater updater;
    MemoryPreferences preferences;
    VirtualTime time;
    UpdaterController controller{&updater, preferences, time};

    std::optional<std::chrono::system_clock::time_point> lastCheck() const {
        return preferences.dateValue(PreferenceKeys::lastBackgroundUpdateCheck);
    }
};

TEST_F(UpdaterControllerTest, BackgroundChecksAtMostHourlyAndStoresTheTimeFirst) {
    // First arm after installation: unset key, so a check starts and the key is now.
    controller.backgroundCheckIfDue();
    EXPECT_EQ(updater.backgroundChecks, 1);
    const auto first = time.now();
    EXPECT_EQ(lastCheck(), first);

    struct Case {
        int minutesAfterFirst;
        int expectedChecks;
    };
    // 59 minutes later: nothing; 61 minutes after the first: a check, and the key moves.
    for (const Case c : {Case{59, 1}, Case{61, 2}}) {
        time.advance(minutes(c.minutesAfterFirst) - (time.now() - first));
        controller.backgroundCheckIfDue();
        EXPECT_EQ(updater.backgroundChecks, c.expectedChecks) << c.minutesAfterFirst;
    }
    EXPECT_EQ(lastCheck(), first + minutes(61));
}

TEST_F(UpdaterControllerTest, NoCheckWhenSwitchedOffOrBusyAndTheKeyStaysUnchanged) {
    updater.checks = false;
    controller.backgroundCheckIfDue();
    EXPECT_EQ(updater.backgroundChecks, 0);
    EXPECT_FALSE(lastCheck());

    updater.checks = true;
    updater.busy = true;
    controller.backgroundCheckIfDue();
    EXPECT_EQ(updater.backgroundChecks, 0);
    EXPECT_FALSE(lastCheck());
    EXPECT_EQ(preferences.writes, 0);
}

TEST_F(UpdaterControllerTest, AValueThatIsNotADateReadsAsTheDistantPast) {
    preferences.stored[PreferenceKeys::lastBackgroundUpdateCheck] = true;
    controller.backgroundCheckIfDue();
    EXPECT_EQ(updater.backgroundChecks, 1);
}

TEST_F(UpdaterControllerTest, StartsOnceAndPassesTheFlagsAndTheManualCheckThrough) {
    controller.start();
    controller.start();
    EXPECT_TRUE(updater.startedFlag);
    controller.setAutomaticChecks(false);
    controller.setAutomaticDownloads(true);
    EXPECT_FALSE(controller.automaticChecks());
    EXPECT_TRUE(updater.downloads);
    controller.checkForUpdatesNow();
    EXPECT_EQ(updater.userChecks, 1);
}

TEST(UpdaterControllerWithoutFramework, EveryOperationIsANoOp) {
    MemoryPreferences preferences;
    VirtualTime time;
    UpdaterController controller(nullptr, preferences, time);
    controller.start();
    controller.backgroundCheckIfDue();
    controller.checkForUpdatesNow();
    EXPECT_FALSE(controller.automaticChecks());
    EXPECT_EQ(preferences.writes, 0);
}

// The arm controller asks for the background check after a confirmed arm, and only then; a duplicate instance
// never starts the updater.
struct ArmUpdaterFixture : AppFixture {
    FakeUpdater* updater = nullptr;
    void SetUp() override {
        auto owned = std::make_unique<FakeUpdater>();
        updater = owned.get();
        fake.platform.updater = std::move(owned);
        AppFixture::SetUp();
    }
};

TEST_F(ArmUpdaterFixture, ASuccessfulArmStartsTheBackgroundCheckAndAFailedOneDoesNot) {
    launch();
    EXPECT_TRUE(updater->startedFlag);
    fake.root->failSets = 100;
    EXPECT_FALSE(app->setArmed(true));
    EXPECT_EQ(updater->backgroundChecks, 0);
    fake.root->failSets = 0;
    EXPECT_TRUE(app->setArmed(true));
    EXPECT_EQ(updater->backgroundChecks, 1);
}

TEST_F(ArmUpdaterFixture, OffersAreHeldWhileArmedAndLetGoAtTheDisarm) {
    launch();
    EXPECT_FALSE(updater->offersHeld);
    // The check an arm starts finds its answer while the lid may be closing: nothing of it may show then.
    EXPECT_TRUE(app->setArmed(true));
    EXPECT_TRUE(updater->offersHeld);
    app->setArmed(false);
    EXPECT_FALSE(updater->offersHeld);
}

} // namespace
} // namespace tavrin::testing
