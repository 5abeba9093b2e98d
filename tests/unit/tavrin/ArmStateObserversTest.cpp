/*
 * Tests how changes of the arm state reach subscribers, first through the controller and then on
 * the observer list alone. A subscription lasts as long as its registration, which may be dropped
 * during an announcement or outlive the list.
 */
#include "unit/tavrin/AppFixture.h"

#include <vector>

namespace tavrin {
namespace {

using ArmStateAnnouncements = testing::AppFixture;

TEST_F(ArmStateAnnouncements, EachChangeIsAnnouncedOnceToEverySubscriber) {
    launch();
    std::vector<ArmState> first;
    std::vector<ArmState> second;
    auto a = app->observeArmState([&](const ArmState& s) { first.push_back(s); });
    auto b = app->observeArmState([&](const ArmState& s) { second.push_back(s); });

    ASSERT_TRUE(app->setArmed(true));
    ASSERT_TRUE(app->setArmed(true)); // unchanged: not announced again
    fake.root->failClears = -1;
    EXPECT_FALSE(app->setArmed(false)); // into restore-pending, refreshed twice on that path
    fake.root->failClears = 0;
    app->retryKernelRestoreFromMenu();

    // A pair holds armed and restore pending. The four calls above give three different states,
    // since arming twice changes nothing the second time.
    const std::vector<ArmState> expected = {{true, false}, {false, true}, {false, false}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);

    // Ends only the second subscription, so its list stays at 3 while the first grows to 4.
    b.reset();
    ASSERT_TRUE(app->setArmed(true));
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(second.size(), 3u);
}

TEST(ArmStateObservers, SubscriptionsMayEndDuringAnAnnouncementOrAfterTheList) {
    std::unique_ptr<Registration> later;
    std::unique_ptr<Registration> outliving;
    int laterCalls = 0;
    {
        ArmStateObservers observers;
        std::unique_ptr<Registration> self;
        int selfCalls = 0;
        self = observers.subscribe([&](const ArmState&) {
            ++selfCalls;
            // This observer subscribed first and is told first, so the later one is gone before
            // its turn, even within the same announcement.
            later.reset(); // ends a subscription not yet told
            self.reset();  // and its own
        });
        later = observers.subscribe([&](const ArmState&) { ++laterCalls; });
        outliving = observers.subscribe([](const ArmState&) {});
        observers.announce({true, false});
        observers.announce({false, false});
        EXPECT_EQ(selfCalls, 1);
    }
    EXPECT_EQ(laterCalls, 0);
    outliving.reset(); // the list is gone; nothing to unsubscribe from
}

} // namespace
} // namespace tavrin
