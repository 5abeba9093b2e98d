#include "platform/macos/logic/CocoaEvents.h"
#include "platform/macos/logic/CocoaGeometry.h"

#include <gtest/gtest.h>

namespace tavrin::macos {
namespace {

// A 14-inch MacBook Pro's built-in panel (1512 x 982 points, a 32-point notch 188 points wide) as the primary screen
// and an external display above it and to the right, in AppKit's y-up coordinates.
constexpr double kPrimaryHeight = 982;

TEST(CocoaScreens, FlipsFramesIntoTopLeftDesktopCoordinates) {
    EXPECT_EQ(desktopRect({0, 0, 1512, 982}, kPrimaryHeight), (ScreenRect{0, 0, 1512, 982}));
    // An external display whose bottom edge meets the primary's top: it lies above, at negative y.
    EXPECT_EQ(desktopRect({1512, 982, 1920, 1080}, kPrimaryHeight), (ScreenRect{1512, -1080, 1920, 1080}));
    // One below the primary starts where the primary ends.
    EXPECT_EQ(desktopRect({0, -1080, 1920, 1080}, kPrimaryHeight), (ScreenRect{0, 982, 1920, 1080}));
}

TEST(CocoaScreens, TheNotchSidesExistOnlyWithAnInsetAndASize) {
    CocoaScreen panel;
    panel.frame = {0, 0, 1512, 982};
    panel.builtIn = true;
    panel.backingScaleFactor = 2;
    panel.safeAreaTop = 32;
    panel.auxiliaryTopLeftArea = {0, 950, 662, 32};
    panel.auxiliaryTopRightArea = {850, 950, 662, 32};
    const ScreenInfo info = screenInfo(panel, kPrimaryHeight);
    EXPECT_TRUE(info.builtIn);
    EXPECT_EQ(info.scale, 2);
    EXPECT_EQ(info.topSafeAreaInset, 32);
    ASSERT_TRUE(info.auxiliaryTopLeftArea && info.auxiliaryTopRightArea);
    EXPECT_EQ(*info.auxiliaryTopLeftArea, (ScreenRect{0, 0, 662, 32}));
    EXPECT_EQ(*info.auxiliaryTopRightArea, (ScreenRect{850, 0, 662, 32}));

    CocoaScreen external;
    external.frame = {1512, 0, 1920, 1080};
    external.auxiliaryTopLeftArea = {0, 0, 0, 0}; // NSZeroRect without a camera housing
    const ScreenInfo plain = screenInfo(external, kPrimaryHeight);
    EXPECT_FALSE(plain.builtIn);
    EXPECT_EQ(plain.scale, 1);
    EXPECT_EQ(plain.topSafeAreaInset, 0);
    EXPECT_FALSE(plain.auxiliaryTopLeftArea || plain.auxiliaryTopRightArea);

    // Side areas reported without an inset are not a notch.
    CocoaScreen odd = external;
    odd.auxiliaryTopLeftArea = {1512, 1048, 800, 32};
    EXPECT_FALSE(screenInfo(odd, kPrimaryHeight).auxiliaryTopLeftArea);
}

TEST(CocoaEventsTest, ClickKindsOfTheStatusButtonAndTheirMonitorMasks) {
    EXPECT_EQ(statusClickKind(1), StatusClick::Kind::leftMouseDown); // NSEventTypeLeftMouseDown
    EXPECT_EQ(statusClickKind(2), StatusClick::Kind::leftMouseUp);
    EXPECT_EQ(statusClickKind(4), StatusClick::Kind::rightMouseUp);
    EXPECT_FALSE(statusClickKind(3).has_value());  // right mouse down: not a click of ours
    EXPECT_FALSE(statusClickKind(10).has_value()); // key down
    EXPECT_EQ(eventMask(StatusClick::Kind::leftMouseDown), 1ull << 1);
    EXPECT_EQ(eventMask(StatusClick::Kind::leftMouseUp), 1ull << 2);
    EXPECT_EQ(eventMask(StatusClick::Kind::rightMouseUp), 1ull << 4);
}

TEST(CocoaEventsTest, ModifierFlagsBothWays) {
    const std::uint64_t shift = 1ull << 17, control = 1ull << 18, option = 1ull << 19, command = 1ull << 20;
    EXPECT_EQ(modifierFlags(option).bits, ModifierFlags::option);
    EXPECT_EQ(modifierFlags(command | shift).bits, ModifierFlags::command | ModifierFlags::shift);
    EXPECT_EQ(modifierFlags(control | (1ull << 16)).bits, ModifierFlags::control); // caps lock is not ours
    EXPECT_EQ(modifierFlags(0).bits, ModifierFlags::none);
    EXPECT_EQ(cocoaModifierFlags(ModifierFlags{ModifierFlags::command}), command);
    EXPECT_EQ(cocoaModifierFlags(ModifierFlags{ModifierFlags::control | ModifierFlags::option}), control | option);
}

} // namespace
} // namespace tavrin::macos
