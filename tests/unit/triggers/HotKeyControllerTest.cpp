/*
 * Tests the arming shortcut through the whole application controller, with fake hot keys in place
 * of the system's. The stored preference decides whether the combination is registered, and a
 * press then toggles the armed state. Preferences and the fake's switches are set before launch()
 * where the start itself is under test.
 */
#include "unit/tavrin/AppFixture.h"
#include "unit/triggers/FakeHotKeys.h"

namespace tavrin {
namespace {

using testing::FakeHotKeys;

// The shortcut through the application controller, on fake hot keys.
struct HotKeyTest : testing::AppFixture {
    FakeHotKeys* hotKeys = nullptr;

    void SetUp() override {
        auto keys = std::make_unique<FakeHotKeys>();
        // Taken before the move, since the platform owns the object afterwards.
        hotKeys = keys.get();
        fake.platform.hotKeys = std::move(keys);
        AppFixture::SetUp();
    }
    void press() {
        hotKeys->pressCombination(HotKeyController::kCombination);
        // Runs the work waiting on the virtual time, so a test can check the result right after
        // the press.
        time.drain();
    }
};

TEST_F(HotKeyTest, OffAtLaunchRegistersNothing) {
    launch();
    // The press handler is installed even with the shortcut off; only the combination waits for
    // the preference.
    EXPECT_EQ(hotKeys->handlerCount(), 1u);
    EXPECT_EQ(hotKeys->registerCalls, 0);
    EXPECT_TRUE(hotKeys->registered.empty());
    EXPECT_FALSE(app->isShortcutRegistered());
    // Asking whether the shortcut is registered must not register it while it is switched off.
    EXPECT_EQ(hotKeys->registerCalls, 0);
}

TEST_F(HotKeyTest, OnAtLaunchRegistersControlOptionCommandLAndPressesToggle) {
    fake.preferences->set("armWithShortcut", true);
    launch();
    ASSERT_EQ(hotKeys->registered.size(), 1u);
    const auto& [combination, id] = hotKeys->registered.begin()->second;
    EXPECT_EQ(combination, (HotKeyCombination{37, 0x1900}));
    EXPECT_EQ(id, (HotKeyId{0x54764C31, 1})); // "TvL1"
    EXPECT_TRUE(app->isShortcutRegistered());

    press();
    EXPECT_TRUE(app->isEnabled());
    press();
    EXPECT_FALSE(app->isEnabled());
    EXPECT_EQ(count("armed"), 1);
    EXPECT_EQ(count("disarmed"), 1);
}

TEST_F(HotKeyTest, TheSwitchRegistersAndUnregistersAtOnce) {
    launch();
    app->setShortcutEnabled(true);
    EXPECT_EQ(storedBool("armWithShortcut"), true);
    EXPECT_EQ(hotKeys->registered.size(), 1u);
    app->setShortcutEnabled(true); // registered already: nothing more
    EXPECT_EQ(hotKeys->registerCalls, 1);
    app->setShortcutEnabled(false);
    EXPECT_EQ(storedBool("armWithShortcut"), false);
    EXPECT_TRUE(hotKeys->registered.empty());
    EXPECT_FALSE(app->isShortcutRegistered());
}

TEST_F(HotKeyTest, OtherIdentitiesAndAPreferenceSwitchedOffBehindItsBackDoNothing) {
    fake.preferences->set("armWithShortcut", true);
    launch();
    // In turn: the right signature with another number, another signature with the right number,
    // and no identity at all.
    hotKeys->press(HotKeyId{0x54764C31, 2});
    hotKeys->press(HotKeyId{0x41424344, 1});
    hotKeys->press(std::nullopt);
    time.drain();
    EXPECT_FALSE(app->isEnabled());
    // Switched off without unregistering (from outside): the press is read against the preference.
    fake.preferences->set("armWithShortcut", false);
    // The combination is still registered, so this press does reach the handler and is dropped
    // there.
    press();
    EXPECT_FALSE(app->isEnabled());
}

TEST_F(HotKeyTest, ATakenCombinationIsLoggedAndRetriedOnEveryQuery) {
    hotKeys->taken = true;
    fake.preferences->set("armWithShortcut", true);
    launch();
    EXPECT_EQ(count("hotkey registration FAILED (status -9878); shortcut arming inactive"), 1);
    EXPECT_FALSE(app->isShortcutRegistered());
    // The launch logged the first failure; the query above tried again and logged the second. Once
    // the combination is free, a query alone is enough to register it.
    EXPECT_EQ(count("hotkey registration FAILED (status -9878); shortcut arming inactive"), 2);
    EXPECT_FALSE(app->isShortcutUnavailable()) << "taken is another program's doing";
    hotKeys->taken = false;
    EXPECT_TRUE(app->isShortcutRegistered());
    press();
    EXPECT_TRUE(app->isEnabled());
}

TEST_F(HotKeyTest, ASessionWithoutGlobalHotKeysIsUnavailableNotTaken) {
    hotKeys->unavailable = true;
    fake.preferences->set("armWithShortcut", true);
    launch();
    EXPECT_FALSE(app->isShortcutRegistered());
    EXPECT_TRUE(app->isShortcutUnavailable());
    hotKeys->unavailable = false;
    EXPECT_TRUE(app->isShortcutRegistered());
    EXPECT_FALSE(app->isShortcutUnavailable());
}

TEST_F(HotKeyTest, TheControllerRemovesItsHandlerAndHotKeyWhenDestroyed) {
    fake.preferences->set("armWithShortcut", true);
    launch();
    app.reset();
    // The fake belongs to the platform, not to the controller, and can still be read here.
    EXPECT_EQ(hotKeys->handlerCount(), 0u);
    EXPECT_TRUE(hotKeys->registered.empty());
}

TEST_F(HotKeyTest, APlatformWithoutHotKeysRunsWithoutTheShortcut) {
    fake.platform.hotKeys.reset();
    // The reset destroyed the fake, so the pointer would dangle.
    hotKeys = nullptr;
    fake.preferences->set("armWithShortcut", true);
    launch();
    EXPECT_FALSE(app->isShortcutRegistered());
    EXPECT_TRUE(app->isShortcutUnavailable());
    // The preference can still be changed and stored without any hot keys.
    app->setShortcutEnabled(false);
    EXPECT_EQ(storedBool("armWithShortcut"), false);
}

} // namespace
} // namespace tavrin
