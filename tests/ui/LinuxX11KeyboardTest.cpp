// The X11 keyboard back ends against a private Xvfb, driven by xdotool as a person's keyboard would be.
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11ModifierKeys.h"
#include "platform/linux/XcbConnection.h"
#include "ui/XvfbServer.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace tavrin {
namespace {

using testing::runCommand;
using testing::XvfbServer;

constexpr HotKeyCombination kShortcut{37, 0x1900}; // L with Command, Option and Control
constexpr HotKeyId kId{0x54764c31, 1};

bool xdotoolInstalled() {
    return runCommand("command -v xdotool").code == 0;
}

// Waits (processing Qt events) until the condition holds; false when it never did.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class LinuxX11KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::executable() || !xdotoolInstalled()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        xvfb_ = std::make_unique<XvfbServer>();
        ASSERT_FALSE(xvfb_->display().empty()) << xvfb_->error();
    }

    bool xdotool(const std::string& arguments) const {
        return runCommand("DISPLAY=" + xvfb_->display() + " xdotool " + arguments).code == 0;
    }

    std::unique_ptr<XvfbServer> xvfb_;
};

TEST_F(LinuxX11KeyboardTest, OptionFollowsTheAltKeyInBothStates) {
    std::string error;
    const auto keys = X11ModifierKeys::open(xvfb_->display(), error);
    ASSERT_NE(keys, nullptr) << error;
    using umbra::EventSourceState;
    EXPECT_EQ(keys->flagsState(EventSourceState::hidSystem), 0u);
    EXPECT_EQ(keys->flagsState(EventSourceState::combinedSession), 0u);

    for (const char* key : {"Alt_L", "Alt_R"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(xdotool(std::string("keydown ") + key));
        EXPECT_TRUE(eventually([&] {
            return keys->flagsState(EventSourceState::hidSystem) == umbra::kEventFlagMaskAlternate &&
                   keys->flagsState(EventSourceState::combinedSession) == umbra::kEventFlagMaskAlternate;
        }));
        ASSERT_TRUE(xdotool(std::string("keyup ") + key));
        EXPECT_TRUE(eventually([&] {
            return keys->flagsState(EventSourceState::hidSystem) == 0 &&
                   keys->flagsState(EventSourceState::combinedSession) == 0;
        }));
    }
    // Another modifier is not Option.
    ASSERT_TRUE(xdotool("keydown Control_L"));
    EXPECT_EQ(keys->flagsState(EventSourceState::hidSystem), 0u);
    ASSERT_TRUE(xdotool("keyup Control_L"));
}

TEST_F(LinuxX11KeyboardTest, NoDisplayIsNoKeyboard) {
    std::string error;
    EXPECT_EQ(X11ModifierKeys::open(":999999", error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(X11HotKeys::open(":999999", {}, error), nullptr);
    EXPECT_FALSE(error.empty());
}

class LinuxX11HotKeysTest : public LinuxX11KeyboardTest {
protected:
    void SetUp() override {
        LinuxX11KeyboardTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::string error;
        hotKeys_ = X11HotKeys::open(
            xvfb_->display(), [this](std::string_view line) { log_ += line; }, error);
        ASSERT_NE(hotKeys_, nullptr) << error;
        handler_ = hotKeys_->installPressHandler([this](std::optional<HotKeyId> id) {
            ASSERT_TRUE(id.has_value());
            EXPECT_EQ(*id, kId);
            ++presses_;
        });
    }
    void TearDown() override {
        handler_.reset();
        hotKeys_.reset();
    }

    // Presses the shortcut and waits for it to arrive here; false when it did not within the wait.
    bool pressShortcut(int expected) {
        return xdotool("key ctrl+alt+super+l") && eventually([&] { return presses_ >= expected; }) &&
               presses_ == expected;
    }

    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    QCoreApplication app_{argc_, argv_};
    std::unique_ptr<X11HotKeys> hotKeys_;
    std::unique_ptr<Registration> handler_;
    int presses_ = 0;
    std::string log_;
};

TEST_F(LinuxX11HotKeysTest, TheGrabbedShortcutFiresWithAndWithoutNumLockAndStopsWhenUnregistered) {
    HotKeys::RegisterResult registered = hotKeys_->registerHotKey(kShortcut, kId);
    ASSERT_EQ(registered.status, HotKeys::kStatusOK);
    ASSERT_NE(registered.hotKey, nullptr);

    EXPECT_TRUE(pressShortcut(1));
    // The combination without Super is not ours.
    ASSERT_TRUE(xdotool("key ctrl+alt+l"));
    ASSERT_TRUE(xdotool("key Num_Lock"));
    EXPECT_TRUE(pressShortcut(2)) << "with NumLock on";
    ASSERT_TRUE(xdotool("key Caps_Lock"));
    EXPECT_TRUE(pressShortcut(3)) << "with NumLock and CapsLock on";
    ASSERT_TRUE(xdotool("key Num_Lock"));
    ASSERT_TRUE(xdotool("key Caps_Lock"));

    registered.hotKey.reset();
    ASSERT_TRUE(xdotool("key ctrl+alt+super+l"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(presses_, 3);

    // Registered again after unregistering, it works again.
    HotKeys::RegisterResult again = hotKeys_->registerHotKey(kShortcut, kId);
    ASSERT_EQ(again.status, HotKeys::kStatusOK);
    EXPECT_TRUE(pressShortcut(4));
}

TEST_F(LinuxX11HotKeysTest, AShortcutAnotherClientHoldsIsTakenAndReleasedItIsOurs) {
    std::string error;
    const auto other = XcbConnection::open(xvfb_->display(), error);
    ASSERT_NE(other, nullptr) << error;
    const std::vector<std::uint8_t> l = other->keycodesFor('l');
    ASSERT_FALSE(l.empty());
    const auto modifiers = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | other->modifierMaskFor(0xffe9) |
                                                      other->modifierMaskFor(0xffeb));
    ASSERT_EQ(xcb_request_check(other->get(), xcb_grab_key_checked(other->get(), 0, other->root(), modifiers, l[0],
                                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);

    HotKeys::RegisterResult taken = hotKeys_->registerHotKey(kShortcut, kId);
    EXPECT_EQ(taken.status, HotKeys::kStatusTaken);
    EXPECT_EQ(taken.hotKey, nullptr);
    // The refused registration gave back the lock variants it had: the other client can take them.
    xcb_generic_error_t* numLockVariant =
        xcb_request_check(other->get(), xcb_grab_key_checked(other->get(), 0, other->root(),
                                                             static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK),
                                                             l[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(numLockVariant, nullptr);
    std::free(numLockVariant);

    xcb_ungrab_key(other->get(), XCB_GRAB_ANY, other->root(), XCB_MOD_MASK_ANY);
    // A round trip: the server has done the ungrab before our grab reaches it.
    std::free(xcb_get_input_focus_reply(other->get(), xcb_get_input_focus(other->get()), nullptr));
    HotKeys::RegisterResult ours = hotKeys_->registerHotKey(kShortcut, kId);
    ASSERT_EQ(ours.status, HotKeys::kStatusOK);
    // Registered here already counts as taken too.
    EXPECT_EQ(hotKeys_->registerHotKey(kShortcut, kId).status, HotKeys::kStatusTaken);
    EXPECT_TRUE(pressShortcut(1));
}

TEST_F(LinuxX11HotKeysTest, AKeyWithoutAnXKeyIsUnavailable) {
    EXPECT_EQ(hotKeys_->registerHotKey(HotKeyCombination{0x7a /* F1 */, 0x1900}, kId).status,
              HotKeys::kStatusUnavailable);
}

TEST_F(LinuxX11HotKeysTest, ALostServerIsLoggedOnceAndRegistersNothing) {
    xvfb_.reset();
    EXPECT_TRUE(eventually([&] { return !log_.empty(); }));
    EXPECT_NE(log_.find("hotkey: the X connection closed"), std::string::npos) << log_;
    EXPECT_EQ(hotKeys_->registerHotKey(kShortcut, kId).status, HotKeys::kStatusUnavailable);
}

} // namespace
} // namespace tavrin
