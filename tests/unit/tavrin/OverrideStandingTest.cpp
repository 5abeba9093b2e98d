/*
 * Launches the app on a fake platform whose lid override can be made to announce a change of
 * standing, and follows that change to the arm state, the status answer, the inbox and the
 * notifications. The fixture slips a wrapper around the platform's override before launch, and
 * report() then calls the handler the app registered, synchronously. A lock that is not honoured
 * leaves the app armed but marked, one honoured again removes the mark, and a lost one disarms.
 * The closing test uses the plain fixture to check that refused preferences are reported at
 * launch.
 */
#include "Tavrin/automation/AutomationIntents.h"
#include "Tavrin/notifications/NotificationPoster.h"
#include "unit/tavrin/AppFixture.h"

namespace tavrin {
namespace {

using testing::AppFixture;
using Change = OverrideStanding::Change;

// The platform's override with a standing it can be told to report, as a platform whose lock logind may stop
// honouring does.
class ReportingOverride final : public LidSleepOverride {
public:
    // Owns the wrapped override and forwards the operations to it, so the sets and clears the app
    // sends still reach the fake root and are counted there.
    explicit ReportingOverride(std::unique_ptr<LidSleepOverride> inner) : inner_(std::move(inner)) {}

    bool open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool set() override { return inner_->set(); }
    bool clear() override { return inner_->clear(); }
    bool clearAfresh() override { return inner_->clearAfresh(); }
    bool isSet() const override { return inner_->isSet(); }
    SignalSafeOverrideClear signalSafeClear() const override { return inner_->signalSafeClear(); }
    std::uint64_t signalSafeHandle() const override { return inner_->signalSafeHandle(); }
    // Not forwarded to the inner override. One handler is kept, a later call replaces it, and
    // destroying the returned registration does not remove it, which is why late reports can still
    // be delivered.
    std::unique_ptr<Registration> observeStanding(std::function<void(const OverrideStanding&)> handler) override {
        handler_ = std::move(handler);
        return std::make_unique<Registration>();
    }

    // Needs an observer registered first: calling an empty std::function throws.
    void report(Change change, const std::string& reason) { handler_({change, reason}); }

private:
    std::unique_ptr<LidSleepOverride> inner_;
    std::function<void(const OverrideStanding&)> handler_;
};

struct OverrideStandingTest : AppFixture {
    ReportingOverride* standing = nullptr;
    std::vector<ArmState> announced;
    std::unique_ptr<Registration> observing;

    void SetUp() override {
        AppFixture::SetUp();
        // The wrapping has to come before launch(), so that the app picks up the wrapper. The raw
        // pointer is taken before ownership moves on and stays valid, because moving a unique_ptr
        // does not move the object it owns.
        auto wrapped = std::make_unique<ReportingOverride>(std::move(fake.platform.lidSleepOverride));
        standing = wrapped.get();
        fake.platform.lidSleepOverride = std::move(wrapped);
        launch();
        observing = app->observeArmState([this](const ArmState& state) { announced.push_back(state); });
    }
    void TearDown() override {
        // The callback writes into this fixture, so it is unregistered before the base tears down.
        observing.reset();
        AppFixture::TearDown();
    }
    AutomationAnswer status() { return AutomationIntents::perform(AutomationAction::status, app.get()); }
};

TEST_F(OverrideStandingTest, ALidNotHeldNowShowsInTheStateAndTheAnswersUntilItIsHeldAgain) {
    ASSERT_TRUE(app->setArmed(true));
    standing->report(Change::notHonoured, "the session is not in front");
    // The same standing reported twice must post a single notification, as the count of 1 below
    // checks.
    standing->report(Change::notHonoured, "the session is not in front");
    EXPECT_TRUE(app->isEnabled());
    EXPECT_TRUE(app->lidNotHeld());
    // Fields not named here take their defaults, so the comparison covers the whole state.
    EXPECT_EQ(announced.back(), (ArmState{.armed = true, .lidNotHeld = true}));
    EXPECT_EQ(status().text, AutomationIntents::kLidNotHeldText);
    EXPECT_EQ(status().value, "lid not held");
    EXPECT_EQ(fake.inbox->published.back().word, "lid not held");
    EXPECT_EQ(fake.notifications->addedWith(NotificationPoster::kLidStandingId), 1);
    EXPECT_EQ(fake.notifications->delivered.at(NotificationPoster::kLidStandingId).title,
              NotificationPoster::kLidNotHeldTitle);
    EXPECT_EQ(fake.notifications->delivered.at(NotificationPoster::kLidStandingId).body, "the session is not in front");
    // Arming again while armed changes nothing of it.
    ASSERT_TRUE(app->setArmed(true));
    EXPECT_TRUE(app->lidNotHeld());

    standing->report(Change::honouredAgain, "in front again");
    EXPECT_FALSE(app->lidNotHeld());
    EXPECT_EQ(announced.back(), (ArmState{.armed = true}));
    EXPECT_EQ(status().text, "Tavrin is armed.");
    // Both notices share one id, so the held-again title takes the place of the earlier one.
    EXPECT_EQ(fake.notifications->delivered.at(NotificationPoster::kLidStandingId).title,
              NotificationPoster::kLidHeldAgainTitle);

    // A disarm ends it, and a new arm starts held.
    standing->report(Change::notHonoured, "again");
    ASSERT_TRUE(app->setArmed(false));
    EXPECT_FALSE(app->lidNotHeld());
    EXPECT_EQ(status().text, "Tavrin is disarmed.");
    ASSERT_TRUE(app->setArmed(true));
    EXPECT_FALSE(app->lidNotHeld());
}

TEST_F(OverrideStandingTest, ALostOverrideDisarmsWithItsReason) {
    ASSERT_TRUE(app->setArmed(true));
    // Puts a standing notification in place first, so the check at the end of this block can show
    // that losing the override withdraws it.
    standing->report(Change::notHonoured, "not in front");
    // Taken after arming, so clears sent earlier do not count; the loss itself must send at least
    // one more.
    const int clears = fake.root->clearCalls();
    standing->report(Change::lost, "logind did not give the lock back");
    EXPECT_FALSE(app->isEnabled());
    EXPECT_FALSE(app->lidNotHeld());
    EXPECT_GT(fake.root->clearCalls(), clears);
    EXPECT_TRUE(logged("disarmed"));
    EXPECT_EQ(fake.notifications->delivered.at(NotificationPoster::kArmLostId).body,
              "logind did not give the lock back");
    EXPECT_EQ(fake.notifications->delivered.count(NotificationPoster::kLidStandingId), 0u);

    // Word about an arm that has ended changes nothing.
    const std::size_t added = fake.notifications->added.size();
    // The app is already disarmed, so neither kind of report may mark the lid or post another
    // notification.
    standing->report(Change::notHonoured, "late");
    standing->report(Change::lost, "late");
    EXPECT_FALSE(app->lidNotHeld());
    EXPECT_EQ(fake.notifications->added.size(), added);
}

using RefusedPreferencesTest = AppFixture;

TEST_F(RefusedPreferencesTest, PreferencesThePlatformRefusedAreReportedOnceAtLaunch) {
    // Has to be set before launch(), since that is when the refusal is reported.
    fake.preferences->refusedBecause = "the settings folder is a link";
    launch();
    EXPECT_EQ(fake.notifications->addedWith(NotificationPoster::kPreferencesRefusedId), 1);
    EXPECT_EQ(fake.notifications->delivered.at(NotificationPoster::kPreferencesRefusedId).body,
              "the settings folder is a link");
    EXPECT_TRUE(logged("launch: preferences refused: the settings folder is a link"));
}

} // namespace
} // namespace tavrin
