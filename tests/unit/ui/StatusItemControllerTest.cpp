/*
 * Drives the status item's controller through a fake host and checks its icon, label, tooltip,
 * menu and click handling. State goes in through arm.set and arm.setHolds and shows up at the
 * host. Clicks go in through the host's monitors or button action and come out as recorded
 * actions, log lines or an open menu. A controller is ready when a test starts, and a test that
 * swaps the image source calls make() to get a new one. Menus the controller pops up itself appear
 * on the next turn, so those tests call time.drain() first.
 */
#include "unit/ui/StatusItemFixture.h"

#include "Tavrin/ui/IconImages.h"

#include <chrono>
#include <map>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::StatusItemFixture;
using StatusItemTest = StatusItemFixture;

TEST_F(StatusItemTest, WhatHoldsALeasedArmIsInTheMenuAndTheTooltip) {
    arm.setHolds({"Armed for 1:23 more", "Armed while make runs"});
    // The tooltip joins the holds into one phrase: the first follows the name in lower case, and
    // the second loses its repeated "Armed" behind "and". The label checked next stays short.
    EXPECT_EQ(host.toolTip(), "Tavrin armed for 1:23 more and while make runs");
    EXPECT_EQ(host.label, "Tavrin armed");
    const std::shared_ptr<Menu> menu = item->buildStatusMenu("manual");
    ASSERT_TRUE(menu);
    EXPECT_EQ(rowTitles(*menu),
              (std::vector<std::string>{"Armed for Next Close", "Armed for 1:23 more", "Armed while make runs", "-",
                                        "Settings…", "-", "Quit Tavrin"}));
    // Hold rows only inform, so they cannot be chosen.
    EXPECT_FALSE(menu->items()[1].enabled);
    EXPECT_FALSE(menu->items()[2].enabled);

    // A minute later the owner announces the new text: the open menu's row and the tooltip follow.
    arm.setHolds({"Armed for 1:22 more", "Armed while make runs"});
    // The same Menu object is read again: its row is changed in place and no new menu is built.
    EXPECT_EQ(menu->items()[1].title, "Armed for 1:22 more");
    EXPECT_FALSE(menu->items()[1].enabled);
    EXPECT_EQ(host.toolTip(), "Tavrin armed for 1:22 more and while make runs");
    // One ended: the rows the menu has read what holds now.
    arm.setHolds({"Armed while make runs"});
    EXPECT_EQ(menu->items()[1].title, "Armed while make runs");
    // Closing ends the link between the controller and this menu. The tooltip goes on following
    // the holds.
    item->menuDidClose(menu.get());
    arm.setHolds({"Armed for 1:22 more"});
    EXPECT_EQ(menu->items()[1].title, "Armed while make runs"); // a closed menu is left alone
    EXPECT_EQ(host.toolTip(), "Tavrin armed for 1:22 more");
    // Emptying the list tells nobody. The set() after it makes the controller read the state
    // again, and without holds the tooltip falls back to the plain label.
    arm.holds.clear();
    arm.set(true, false);
    EXPECT_EQ(host.toolTip(), "Tavrin armed");
}

TEST_F(StatusItemTest, MenuRowsPerState) {
    struct Case {
        bool armed;
        bool pending;
        bool staysArmed;
        std::vector<std::string> titles;
        std::vector<std::string> actions; // what choosing each non-separator row does, in order
    };
    const std::string pendingRow = "Lid sleep restoration pending";
    // The timed rows appear only when Tavrin is neither armed nor pending. A pending restoration
    // puts its two rows first, and an armed row follows them if there is one. The staysArmed
    // preference changes the wording of the arm and armed rows but not what they do.
    const Case cases[] = {
        {false,
         false,
         false,
         {"Arm for Next Close", "Arm for 1 Hour", "Arm for 3 Hours", "Arm for 8 Hours", "-", "Settings…", "-",
          "Quit Tavrin"},
         {"arm", "arm for 1h", "arm for 3h", "arm for 8h", "settings", "quit"}},
        {false,
         false,
         true,
         {"Arm Tavrin", "Arm for 1 Hour", "Arm for 3 Hours", "Arm for 8 Hours", "-", "Settings…", "-", "Quit Tavrin"},
         {"arm", "arm for 1h", "arm for 3h", "arm for 8h", "settings", "quit"}},
        {true,
         false,
         false,
         {"Armed for Next Close", "-", "Settings…", "-", "Quit Tavrin"},
         {"disarm", "settings", "quit"}},
        {true, false, true, {"Armed", "-", "Settings…", "-", "Quit Tavrin"}, {"disarm", "settings", "quit"}},
        {false,
         true,
         false,
         {pendingRow, "Retry Now", "-", "Settings…", "-", "Quit Tavrin"},
         {"", "retry", "settings", "quit"}},
        {true,
         true,
         false,
         {pendingRow, "Retry Now", "Armed for Next Close", "-", "Settings…", "-", "Quit Tavrin"},
         {"", "retry", "disarm", "settings", "quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.titles));
        preferences.set("staysArmed", c.staysArmed);
        arm.set(c.armed, c.pending);
        const std::shared_ptr<Menu> menu = item->buildStatusMenu("manual");
        ASSERT_TRUE(menu);
        EXPECT_EQ(rowTitles(*menu), c.titles);
        std::vector<std::string> chosen;
        for (std::size_t i = 0; i < menu->items().size(); ++i) {
            // Separators are left out so that the results line up with c.actions, which has no
            // entries for them.
            if (menu->items()[i].isSeparator) {
                continue;
            }
            // Cleared before each row, so that front() is what this row did and not an earlier
            // one.
            actions.clear();
            menu->perform(i);
            // An empty string stands for a row that did nothing, as the pending notice does.
            chosen.push_back(actions.empty() ? "" : actions.front());
        }
        EXPECT_EQ(chosen, c.actions);

        const MenuItem& quit = menu->items().back();
        EXPECT_EQ(quit.keyEquivalent, "q");
        EXPECT_EQ(quit.keyModifiers, ModifierFlags{ModifierFlags::command});
        if (c.pending) {
            EXPECT_FALSE(menu->items()[0].enabled);
            EXPECT_FALSE(menu->items()[0].image.isNull());
        }
        // The lookup finds nothing in the unarmed cases, and the styling checks are then skipped.
        // The title has to match the preference, since the row reads either "Armed" or "Armed for
        // Next Close".
        if (const auto armedRow = menu->indexOf(c.staysArmed ? "Armed" : "Armed for Next Close")) {
            const MenuItem& row = menu->items()[*armedRow];
            EXPECT_EQ(row.titleColor, IconImages::kAccentIcon);
            EXPECT_EQ(row.titleWeight, MenuFontWeight::medium);
            EXPECT_EQ(row.titlePointSize, 13);
            ASSERT_FALSE(row.image.isNull());
            EXPECT_FALSE(row.image.isTemplate);
            // 14 points at ratio 2 make 28 pixels.
            EXPECT_EQ(row.image.image.height(), 14 * 2);
        }
        // Closed before the next case, so that its menu is built with none attached.
        item->menuDidClose(menu.get());
        EXPECT_FALSE(host.isMenuAttached());
    }
}

// The icon at (x, y) points of the padded 21-point image (ratio 2).
QColor iconPixel(const MenuImage& icon, double x, double y) {
    // The cast drops the fraction: (10.5, 17.5) becomes pixel (21, 35). Coordinates must stay
    // below 21, because the image is 42 pixels wide and high.
    return icon.image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

TEST_F(StatusItemTest, IconLabelAndTooltipPerState) {
    struct Case {
        bool armed;
        bool pending;
        const char* label;
        bool isTemplate;
    };
    // Pending outranks armed: the last two rows expect the same label and a template image. The
    // plain armed icon is the one that carries its own colours.
    const Case cases[] = {
        {false, false, "Tavrin not armed", true},
        {true, false, "Tavrin armed", false},
        {false, true, "Tavrin could not restore lid sleep", true},
        {true, true, "Tavrin could not restore lid sleep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        arm.set(c.armed, c.pending);
        EXPECT_EQ(host.label, c.label);
        EXPECT_EQ(host.tip, c.label);
        ASSERT_FALSE(host.currentImage.isNull());
        EXPECT_EQ(host.currentImage.accessibilityDescription, c.label);
        EXPECT_EQ(host.currentImage.isTemplate, c.isTemplate);
        // 17 points and the margin (the halo's 2 points when armed) on every side.
        EXPECT_EQ(host.currentImage.image.size(), QSize(42, 42));
        // The size above is in pixels: 17 points plus 2 on both sides is 21, times this ratio 42.
        EXPECT_EQ(host.currentImage.image.devicePixelRatio(), 2);
    }
    EXPECT_TRUE(host.visible);
}

TEST_F(StatusItemTest, ArmedIconIsTintedWithTheHaloOfTheAppearanceAndFollowsItsChanges) {
    arm.set(true, false);
    const auto check = [&](Appearance appearance) {
        // Read from the host on each call, so that a check after switchAppearance sees the image
        // set by then.
        const MenuImage& icon = host.currentImage;
        // Inside the orb: the accent colour; just above its rim: the halo.
        const QColor body = iconPixel(icon, 10.5, 17.5);
        EXPECT_NEAR(body.blue(), 224, 3);
        EXPECT_NEAR(body.red(), 62, 3);
        const QColor halo = iconPixel(icon, 10.5, 2.0);
        EXPECT_GT(halo.alpha(), 90);
        // The halo contrasts with the menu bar: light in the dark appearance and dark in the light
        // one.
        if (appearance == Appearance::dark) {
            EXPECT_GT(halo.red(), 200);
        } else {
            EXPECT_LT(halo.red(), 40);
        }
        // The corner must stay clear, so the halo follows the orb and does not fill the square.
        EXPECT_EQ(iconPixel(icon, 0.5, 0.5).alpha(), 0);
    };
    check(Appearance::light);
    host.switchAppearance(Appearance::dark);
    check(Appearance::dark);
    host.switchAppearance(Appearance::light);
    check(Appearance::light);
}

// The armed row keeps the accent in a light menu; in a dark one, where the accent reads at about 2.7:1, it takes the
// lightest tint of the accent that reads at 4.5:1, and its image follows.
TEST_F(StatusItemTest, TheArmedRowReadsInTheDarkMenuInATintOfTheAccent) {
    arm.set(true, false);
    // The premise of this test: if the accent already read well on the dark background, no tint
    // would be needed.
    EXPECT_LT(IconImages::contrast(IconImages::kAccentIcon, IconImages::kDarkMenuBackground), 3.0);
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        host.switchAppearance(appearance);
        const std::shared_ptr<Menu> menu = item->buildStatusMenu("manual");
        ASSERT_TRUE(menu);
        const MenuItem& row = menu->items()[*menu->indexOf("Armed for Next Close")];
        ASSERT_TRUE(row.titleColor);
        if (appearance == Appearance::light) {
            EXPECT_EQ(*row.titleColor, IconImages::kAccentIcon);
        } else {
            const double ratio = IconImages::contrast(*row.titleColor, IconImages::kDarkMenuBackground);
            EXPECT_GE(ratio, IconImages::kReadableContrast);
            // Together with the line above this leaves a band 0.2 wide. A tint that is too light
            // fails just as one that is too dark does.
            EXPECT_LT(ratio, IconImages::kReadableContrast + 0.2) << "no lighter than it needs to be";
            EXPECT_NEAR(row.titleColor->hsvHue(), IconImages::kAccentIcon.hsvHue(), 3) << "a tint of the accent";
            const QImage& image = row.image.image;
            // The middle pixel lies inside the drawn shape, so it shows the colour the image was
            // tinted with.
            const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_NEAR(middle.red(), row.titleColor->red(), 2);
            EXPECT_NEAR(middle.blue(), row.titleColor->blue(), 2);
        }
        // Closed so that the next appearance is checked on a newly built menu.
        item->menuDidClose(menu.get());
    }
}

TEST_F(StatusItemTest, MissingArtworkFallsBackToTheCircleSymbols) {
    // The path does not exist, so no artwork can load. make() comes after the swap, so that the
    // new controller draws from this library.
    images = std::make_unique<ImageLibrary>("/nonexistent", 2);
    make();
    EXPECT_TRUE(host.currentImage.isTemplate);
    EXPECT_EQ(host.currentImage.image.size(), QSize(42, 42));
    // The centre of the image tells the two symbols apart: clear for unarmed, opaque for armed.
    EXPECT_EQ(iconPixel(host.currentImage, 10.5, 10.5).alpha(), 0); // a ring
    arm.set(true, false);
    EXPECT_FALSE(host.currentImage.isTemplate);
    EXPECT_GT(iconPixel(host.currentImage, 10.5, 10.5).alpha(), 200); // a disc
    EXPECT_EQ(host.label, "Tavrin armed");
    // The armed row has no image but still its title.
    const auto menu = item->buildStatusMenu("manual");
    EXPECT_TRUE(menu->items()[0].image.isNull());
    EXPECT_EQ(menu->items()[0].title, "Armed for Next Close");
}

// Neither artwork nor symbols: the platform has nothing to draw.
class NoImages final : public ImageSource {
public:
    // Returns a null image, as systemSymbol below does, so the artwork and its fallback both come
    // up empty.
    MenuImage bundleImage(const std::string&, double) const override { return {}; }
    MenuImage systemSymbol(const std::string&, const std::string&, QSizeF) const override { return {}; }
};

TEST_F(StatusItemTest, WithoutAnyImageTheLabelAndTooltipRemain) {
    images = std::make_unique<NoImages>();
    make();
    struct Case {
        bool armed;
        bool pending;
        const char* label;
    };
    // The last case leaves the restoration pending, which is why the menu opened after the loop
    // starts with that row.
    for (const Case& c : {Case{false, false, "Tavrin not armed"}, Case{true, false, "Tavrin armed"},
                          Case{false, true, "Tavrin could not restore lid sleep"}}) {
        SCOPED_TRACE(c.label);
        arm.set(c.armed, c.pending);
        EXPECT_TRUE(host.currentImage.isNull());
        EXPECT_EQ(host.label, c.label);
        EXPECT_EQ(host.tip, c.label);
    }
    // The menu still opens, its rows without images.
    host.clickLeft();
    ASSERT_TRUE(host.open);
    EXPECT_TRUE(host.open->items()[0].image.isNull());
    EXPECT_EQ(host.open->items()[0].title, "Lid sleep restoration pending");
}

TEST_F(StatusItemTest, LeftClickLetsThePlatformOpenTheMenuBuiltOnMouseDown) {
    host.clickLeft();
    ASSERT_TRUE(host.open);
    // There are two ways to show a menu. Here it is attached on mouse-down and the platform opens
    // it; on the other path the controller pops it up itself.
    EXPECT_FALSE(host.openIsPopUp);
    EXPECT_EQ(host.open, host.attached);
    EXPECT_EQ(count("status: menu (native mouse-down, active=false, window=false)"), 1);
    host.choose("Arm for Next Close");
    EXPECT_EQ(actions, std::vector<std::string>{"arm"});
    EXPECT_FALSE(host.isMenuAttached()); // closing detached it: the next click builds again
    host.clickLeft();
    EXPECT_TRUE(host.open);
    // Counts both openings, so the second click did get a menu of its own after the first was
    // detached.
    EXPECT_EQ(host.menusOpened, 2);
    host.dismiss();
    EXPECT_FALSE(host.isMenuAttached());
}

TEST_F(StatusItemTest, AMouseUpWithoutAnAttachedMenuPopsTheMenuUpBelowTheButton) {
    // A mouse-up on the button with no mouse-down before it, so nothing has been attached for the
    // platform to open. The last value says that the click was in the button's window.
    host.button(StatusClick{StatusClick::Kind::leftMouseUp, {}, 5, 2.0, true});
    EXPECT_EQ(count("status: menu (native manual, active=false, window=false)"), 1);
    EXPECT_FALSE(host.isMenuAttached()); // this path shows the menu itself
    EXPECT_EQ(activation.activations, 1);
    // Nothing is open until the queued work runs.
    EXPECT_FALSE(host.open);
    time.drain(); // on the next turn
    ASSERT_TRUE(host.open);
    EXPECT_TRUE(host.openIsPopUp);
    EXPECT_EQ(host.popUpPoint, QPoint(0, 22 + 4));
    EXPECT_TRUE(host.highlighted);
    host.dismiss();
    EXPECT_FALSE(host.highlighted);

    // In front already, or with a window of its own: no activation.
    activation.active = false;
    // active is off, so it is the window alone that keeps the activation count at 1.
    activation.window = true;
    host.button(StatusClick{StatusClick::Kind::leftMouseUp, {}, 6, 3.0, true});
    EXPECT_EQ(activation.activations, 1);
}

TEST_F(StatusItemTest, AClickWhileAMenuIsPresentedIsSuppressed) {
    // With this preference off a right-click asks for the menu instead of toggling.
    preferences.set("armWithRightClick", false);
    host.clickLeft();
    ASSERT_TRUE(host.open);
    // A right-click in menu mode while the menu is attached: no second menu.
    host.clickRight(40, 9.0);
    time.drain();
    EXPECT_EQ(count("status: menu (suppressed: already presenting)"), 1);
    // menusOpened counts openings since the start of the test, so an unchanged number proves that
    // the click opened nothing.
    EXPECT_EQ(host.menusOpened, 1);
    // A popped-up menu counts as presented too.
    host.dismiss();
    host.clickRight(41, 12.0);
    time.drain();
    ASSERT_TRUE(host.open);
    EXPECT_TRUE(host.openIsPopUp);
    // The number and time differ from those of the click before. It is therefore turned away
    // because a menu is up, not as a repeat of the same event.
    host.clickRight(42, 15.0);
    time.drain();
    EXPECT_EQ(count("status: menu (suppressed: already presenting)"), 2);
    EXPECT_EQ(host.menusOpened, 2);
}

TEST_F(StatusItemTest, ModifiedLeftClickAndClicksOutsideTheButtonWindow) {
    // Control- and Option-click skip the menu and act as a right-click through the button action.
    host.clickLeft(ModifierFlags{ModifierFlags::control}, 10, 1.0);
    host.clickLeft(ModifierFlags{ModifierFlags::option}, 20, 3.0);
    EXPECT_EQ(countActions("toggle"), 2);
    EXPECT_FALSE(host.open);
    // The click started as event 10 at 1.0. The fake sends the mouse-up as number 11, 0.1 s later,
    // and that is the event the button action acts on and logs.
    EXPECT_EQ(lines.front(), "status: right-click (button action, active=false, toggle) [evt#11 ts=1.100]");

    // Mouse-downs and right-mouse-ups of other windows pass the monitors untouched.
    const auto verdict = host.local(StatusClick{StatusClick::Kind::leftMouseDown, {}, 30, 5.0, false});
    EXPECT_EQ(verdict, StatusItemHost::MonitorVerdict::pass);
    // The false at the end places the click outside the button's window. The monitors see such
    // clicks too and must hand them on without acting.
    EXPECT_EQ(host.local(StatusClick{StatusClick::Kind::rightMouseUp, {}, 31, 5.0, false}),
              StatusItemHost::MonitorVerdict::pass);
    EXPECT_FALSE(host.isMenuAttached());
    EXPECT_EQ(countActions("toggle"), 2);

    // The global monitor acts only when the pointer is over the button's window.
    host.mouse = QPoint(10, 10);
    host.globalRight(32, 6.0);
    host.mouse = QPoint(1210, 10);
    // Without a frame there is nothing to compare the pointer with, so the click is ignored
    // wherever the pointer is.
    host.frame.reset();
    host.globalRight(33, 7.0);
    EXPECT_EQ(countActions("toggle"), 2);
}

TEST_F(StatusItemTest, HighlightingTheArmedRowRestylesItAndMovingAwayRestoresIt) {
    arm.set(true, false);
    host.clickLeft();
    ASSERT_TRUE(host.open);
    const std::size_t armedRow = *host.open->indexOf("Armed for Next Close");
    const std::size_t settings = *host.open->indexOf("Settings…");
    std::vector<std::size_t> changed;
    // Records the index of each row that is reported as changed, so the test can tell which rows
    // were restyled and in what order.
    host.open->setChangeHandler([&](std::size_t i) { changed.push_back(i); });
    // Fetches the image anew on each call, because restyling the row gives it another one. The
    // sample is taken in the middle column near the bottom edge.
    const auto imageColour = [&] {
        const QImage& image = host.open->items()[armedRow].image.image;
        return image.pixelColor(image.width() / 2, image.height() - 3);
    };

    host.hover(armedRow);
    EXPECT_EQ(host.open->items()[armedRow].titleColor, IconImages::kSelectedMenuItemTextColor);
    EXPECT_GT(imageColour().red(), 240);
    host.hover(settings);
    EXPECT_EQ(host.open->items()[armedRow].titleColor, IconImages::kAccentIcon);
    EXPECT_NEAR(imageColour().red(), 62, 3);
    EXPECT_EQ(host.open->items()[armedRow].title, "Armed for Next Close");
    // One change when the highlight arrives and one when it leaves. The settings row is never
    // restyled.
    EXPECT_EQ(changed, (std::vector<std::size_t>{armedRow, armedRow}));
    host.choose("Armed for Next Close");
    EXPECT_EQ(actions, std::vector<std::string>{"disarm"});
}

// Part of the dedup: deliveries of right-clicks on their paths at given uptimes.
TEST_F(StatusItemTest, RightClickDeduplication) {
    // One physical right-click may be delivered on more than one of these paths, and it must
    // toggle once.
    enum class Path { local, button, global };
    // "at" is when the delivery reaches the controller, in seconds from the start of the case,
    // while "timestamp" is the event's own stamp. They are separate so that a late delivery of an
    // old event can be described.
    struct Step {
        double at;
        Path path;
        bool controlClick;
        std::int64_t number;
        double timestamp;
        const char* lineEnd; // the log line's text after the mode, up to ")"
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int toggles;
    };
    // A delivery is dropped for one of two reasons. It is the same event if its number matches or
    // its stamp lies within 5 ms: 50.0049 against 50.0 is 4.9 ms. It is an echo if it comes on
    // another path soon after the accepted one: 600 ms still counts, 1.2 s does not. A matching
    // number stops counting with time, since number 7 is a new click 2.5 s later.
    const Case cases[] = {
        {"one event on two paths",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.01, Path::button, false, 7, 50.0, ", deduped(same event)"}},
         1},
        {"a timestamp within 5 ms is the same event",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.01, Path::global, false, 0, 50.0049, ", deduped(same event)"}},
         1},
        // Numbered events 6 ms apart on one path: two clicks, told apart by neither number nor timestamp.
        {"a timestamp 6 ms away is another event",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.006, Path::local, false, 8, 50.006, ""}},
         2},
        {"an echo on another path",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.3, Path::global, false, 8, 50.3, ", deduped(echo 300ms)"}},
         1},
        // A second click on the same path is a click of its own however soon; on another path it would be an echo.
        {"two real clicks 0.3 s apart on one path",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.3, Path::local, false, 8, 50.3, ""}},
         2},
        // Echoes are measured against the accepted delivery, never against another echo.
        {"a second echo counts from the accepted click",
         {{1.0, Path::local, false, 7, 50.0, ""},
          {1.3, Path::global, false, 8, 50.3, ", deduped(echo 300ms)"},
          {1.6, Path::button, false, 9, 50.6, ", deduped(echo 600ms)"}},
         1},
        {"two real clicks 1.5 s apart on one path",
         {{1.0, Path::local, false, 7, 50.0, ""}, {2.5, Path::local, false, 9, 51.5, ""}},
         2},
        {"two clicks 1.2 s apart on different paths",
         {{1.0, Path::local, false, 7, 50.0, ""}, {2.2, Path::global, false, 9, 51.2, ""}},
         2},
        {"a Control-click does not echo a right-mouse delivery",
         {{1.0, Path::local, false, 7, 50.0, ""}, {1.3, Path::button, true, 9, 50.3, ""}},
         2},
        {"the same number after the identity horizon is a new click",
         {{1.0, Path::local, false, 7, 50.0, ""}, {3.5, Path::button, false, 7, 0, ""}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller remembers no earlier click, so the cases cannot dedupe against each
        // other.
        make();
        // Cleared after make(), so that lines written while the controller is built do not enter
        // the comparison.
        lines.clear();
        actions.clear();
        std::vector<std::string> expected;
        // The clock runs on from case to case, so the step times are counted from here.
        const auto start = time.uptime();
        for (const Step& step : c.steps) {
            // Moves to an absolute point, not by a fixed amount: for steps at 1.0 and 1.3 the
            // clock advances 1.0 s and then 0.3 s.
            time.advance(start + std::chrono::microseconds(static_cast<long long>(step.at * 1e6)) - time.uptime());
            // A Control-click arrives as a left mouse-up with the modifier set, not as a
            // right-button event.
            const StatusClick click{step.controlClick ? StatusClick::Kind::leftMouseUp
                                                      : StatusClick::Kind::rightMouseUp,
                                    step.controlClick ? ModifierFlags{ModifierFlags::control} : ModifierFlags{},
                                    step.number, step.timestamp, true};
            const char* source = "";
            switch (step.path) {
            case Path::local:
                host.local(click);
                source = "local monitor";
                break;
            case Path::button:
                host.button(click);
                source = "button action";
                break;
            case Path::global:
                // This path passes on just the number and the stamp, so a step with controlClick
                // would lose its modifier here.
                host.globalRight(click.eventNumber, click.timestamp);
                source = "global monitor";
                break;
            }
            char ts[32];
            // Three decimals, as in the log: 50.0049 is written as 50.005.
            std::snprintf(ts, sizeof ts, "%.3f", step.timestamp);
            // A dropped delivery is logged too, with its reason after the mode. There is one line
            // per step, even where fewer toggles follow.
            expected.push_back(std::string("status: right-click (") + source + ", active=false, toggle" + step.lineEnd +
                               ") [evt#" + std::to_string(step.number) + " ts=" + ts + "]");
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(countActions("toggle"), c.toggles);
    }
}

TEST_F(StatusItemTest, RightClickOpensTheMenuWhenArmingByRightClickIsOff) {
    preferences.set("armWithRightClick", false);
    host.clickRight(3, 4.0);
    // The line is written at once and names the mode as "menu"; the menu itself opens after the
    // drain.
    EXPECT_EQ(lines.front(), "status: right-click (local monitor, active=false, menu) [evt#3 ts=4.000]");
    time.drain();
    ASSERT_TRUE(host.open);
    EXPECT_TRUE(host.openIsPopUp);
    EXPECT_EQ(countActions("toggle"), 0);
}

TEST_F(StatusItemTest, DestroyingTheControllerRemovesItsMonitorsAndAction) {
    EXPECT_EQ(host.localMonitorCount(), 2u);
    EXPECT_EQ(host.globalMonitorCount(), 1u);
    // The host and the arm state outlive the controller, so whatever it registered with them has
    // to go when it does.
    item.reset();
    EXPECT_EQ(host.localMonitorCount(), 0u);
    EXPECT_EQ(host.globalMonitorCount(), 0u);
    EXPECT_FALSE(host.action);
    arm.set(true, false); // no observer left to call
}

// Armed while the platform does not hold the lid: the icon warns and the menu says so above the armed row.
TEST_F(StatusItemTest, ALidNotHeldNowWarnsInTheIconAndTheMenu) {
    item->createStatusItem();
    // The third argument reports that the lid is not held. It overrides the armed look: label,
    // tooltip and a template image all change although Tavrin is still armed.
    arm.set(true, false, true);
    EXPECT_EQ(host.accessibilityLabel(), StatusItemController::kLidNotHeldLabel);
    EXPECT_EQ(host.toolTip(), StatusItemController::kLidNotHeldLabel);
    EXPECT_TRUE(host.image().isTemplate);
    const std::shared_ptr<Menu> menu = item->buildStatusMenu("manual");
    ASSERT_TRUE(menu);
    EXPECT_EQ(rowTitles(*menu), (std::vector<std::string>{StatusItemController::kLidNotHeldRow, "Armed for Next Close",
                                                          "-", "Settings…", "-", "Quit Tavrin"}));
    // The warning row informs and offers nothing to choose, like the pending row, but it has an
    // image.
    EXPECT_FALSE(menu->items()[0].enabled);
    EXPECT_FALSE(menu->items()[0].image.isNull());
    host.detachMenu();

    // Withdrawing the warning alone brings the armed label back, with no new controller needed.
    arm.set(true, false, false);
    EXPECT_EQ(host.accessibilityLabel(), StatusItemController::kArmedLabel);
}

} // namespace
} // namespace tavrin
