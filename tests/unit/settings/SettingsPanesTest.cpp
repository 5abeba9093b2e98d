/*
 * Runs the real tab window and panes against the fixture's fakes. A typical test prepares
 * preferences or fakes, builds a pane from the environment, shows it, clicks its controls and then
 * compares the widgets with what was stored. State in the fixture lasts for the whole test, so
 * loops set what each row depends on and build a new pane per row. Delayed effects run on the
 * virtual clock and happen only when a test advances it. Visibility is asked relative to the pane,
 * which does not depend on the pane itself being on screen.
 */
#include "Tavrin/settings/AboutPaneViewController.h"
#include "Tavrin/settings/GeneralPaneViewController.h"
#include "Tavrin/settings/GesturePaneViewController.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsTabViewController.h"
#include "Tavrin/settings/UmbraSwitch.h"
#include "Tavrin/settings/UmbraTabButton.h"
#include "unit/settings/SettingsFixture.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include <chrono>

namespace tavrin::testing {
namespace {

using std::chrono::milliseconds;

using SettingsTabsTest = SettingsFixture;

// With three tabs the valid indices are 0 to 2. Values outside fall back to the first tab and are
// not clamped to the nearest: 7 selects 0, not 2.
TEST_F(SettingsTabsTest, StoredTabSelectsOnlyWhenItIsAValidIndex) {
    struct Case {
        std::int64_t stored;
        int selected;
    };
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{3, 0}, Case{7, 0}, Case{-1, 0}}) {
        // Written straight into the backing map, as if left over from an earlier run.
        preferences.stored[PreferenceKeys::settingsSelectedTab] = c.stored;
        SettingsTabViewController tabs(env);
        tabs.show();
        EXPECT_EQ(tabs.selectedIndex(), c.selected) << c.stored;
        for (int i = 0; i < tabs.tabCount(); ++i) {
            EXPECT_EQ(tabs.tabButtons()[static_cast<std::size_t>(i)]->isSelectedTab(), i == c.selected) << c.stored;
            // Exactly one pane may show, and it must be the one whose button is marked.
            EXPECT_EQ(tabs.pane(i)->isVisibleTo(&tabs), i == c.selected) << c.stored;
        }
        // An invalid value is left as it is: reading it never rewrites it.
        EXPECT_EQ(preferences.integerValue(PreferenceKeys::settingsSelectedTab), c.stored);
    }
}

// Storing must not wait for the window to close: each click is checked at once, and both button
// states are checked after the second.
TEST_F(SettingsTabsTest, TappingATabStoresItsIndexAtOnce) {
    SettingsTabViewController tabs(env);
    tabs.show();
    // Stops the test if a tab is missing, because the lines below index the buttons up to 2.
    ASSERT_EQ(tabs.tabCount(), 3);
    EXPECT_EQ(tabs.tabButtons()[0]->text(), "Arming");
    EXPECT_EQ(tabs.tabButtons()[1]->text(), "General");
    EXPECT_EQ(tabs.tabButtons()[2]->text(), "About");
    tabs.tabButtons()[2]->click();
    EXPECT_EQ(preferences.integerValue(PreferenceKeys::settingsSelectedTab), 2);
    tabs.tabButtons()[1]->click();
    EXPECT_EQ(preferences.integerValue(PreferenceKeys::settingsSelectedTab), 1);
    EXPECT_TRUE(tabs.tabButtons()[1]->isSelectedTab());
    EXPECT_FALSE(tabs.tabButtons()[2]->isSelectedTab());

    // The next window (the next run) opens on it.
    SettingsTabViewController next(env);
    // The first window is still alive here, so the selection can reach the second one only through
    // the stored preference.
    next.show();
    EXPECT_EQ(next.selectedIndex(), 1);
}

// Three and four tabs share the wide spacing; five tabs get the narrower one.
TEST_F(SettingsTabsTest, TabSpacingDependsOnTheNumberOfTabs) {
    SettingsTabViewController tabs(env);
    EXPECT_EQ(tabs.tabSpacing(), 22);
    EXPECT_EQ(SettingsTabViewController::tabSpacingFor(3), 22);
    EXPECT_EQ(SettingsTabViewController::tabSpacingFor(4), 22);
    EXPECT_EQ(SettingsTabViewController::tabSpacingFor(5), 14);
}

// The environment hands out a null controller. The window must still be built and shown, just
// without tabs or buttons.
TEST_F(SettingsTabsTest, NoApplicationControllerMeansNoTabs) {
    actionsGone = true;
    SettingsTabViewController tabs(env);
    tabs.show();
    EXPECT_EQ(tabs.tabCount(), 0);
    EXPECT_TRUE(tabs.tabButtons().empty());
}

using GeneralPaneTest = SettingsFixture;

// The pane shows the effective threshold, not the stored number, and leaves the stored number
// alone.
TEST_F(GeneralPaneTest, ThresholdIsReadThroughTheEffectiveRuleAndNeverRewritten) {
    struct Case {
        std::optional<std::int64_t> stored;
        int shown;
    };
    // Nothing stored and 0 both give the standard 20. Other values are limited to 5 to 50, so 3
    // and -4 show 5, 80 shows 50, and 35 stays as it is.
    for (const Case c : {Case{std::nullopt, 20}, Case{0, 20}, Case{3, 5}, Case{80, 50}, Case{-4, 5}, Case{35, 35}}) {
        if (c.stored) {
            preferences.stored[PreferenceKeys::lowBatteryDisarmPercent] = *c.stored;
        } else {
            // Removes the value that the row before may have left, so that this row really has
            // nothing stored.
            preferences.stored.erase(PreferenceKeys::lowBatteryDisarmPercent);
        }
        // Taken after the row has prepared its value, so the later comparison covers only what
        // building and showing the pane do.
        const int writesBefore = preferences.writes;
        GeneralPaneViewController pane(env);
        pane.show();
        EXPECT_EQ(pane.batterySlider()->value(), c.shown) << c.stored.value_or(-99);
        EXPECT_EQ(pane.batteryValueLabel()->text(), QString("%1%").arg(c.shown));
        EXPECT_EQ(preferences.writes, writesBefore) << "showing the pane wrote a preference";
    }
}

TEST_F(GeneralPaneTest, MovingTheSliderStoresTheWholeNumberAndShowsIt) {
    // The slider is disabled while the battery switch is off, so the switch is stored as on to
    // match real use.
    preferences.stored[PreferenceKeys::lowBatteryDisarm] = true;
    GeneralPaneViewController pane(env);
    pane.show();
    pane.batterySlider()->setValue(35);
    // Compares the typed value, so the number has to be stored as an integer; a real number or a
    // string would fail.
    EXPECT_EQ(preferences.stored.at(PreferenceKeys::lowBatteryDisarmPercent), PreferenceValue(std::int64_t{35}));
    EXPECT_EQ(pane.batteryValueLabel()->text(), "35%");
    // Only tick marks are values: a drag between them lands on the nearest.
    pane.batterySlider()->setValue(23);
    // 23 lies two away from 25 and three from 20, so it moves to 25. The slider, the preference
    // and the label must all agree on the rounded value.
    EXPECT_EQ(pane.batterySlider()->value(), 25);
    EXPECT_EQ(preferences.integerValue(PreferenceKeys::lowBatteryDisarmPercent), 25);
    EXPECT_EQ(pane.batteryValueLabel()->text(), "25%");
}

// Without a stored value the switch starts off. Each click has to change both the slider and the
// preference without the pane being shown again.
TEST_F(GeneralPaneTest, BatterySwitchEnablesTheSliderAtOnce) {
    GeneralPaneViewController pane(env);
    pane.show();
    EXPECT_FALSE(pane.batterySwitch()->isChecked());
    EXPECT_FALSE(pane.batterySlider()->isEnabled());
    pane.batterySwitch()->click();
    EXPECT_TRUE(pane.batterySlider()->isEnabled());
    EXPECT_TRUE(preferences.boolValue(PreferenceKeys::lowBatteryDisarm));
    pane.batterySwitch()->click();
    EXPECT_FALSE(pane.batterySlider()->isEnabled());
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::lowBatteryDisarm));
}

// The fixture registers no default for this preference, so the switch starts off and the first
// click turns it on.
TEST_F(GeneralPaneTest, StaySwitchStoresThePreference) {
    GeneralPaneViewController pane(env);
    pane.show();
    EXPECT_FALSE(pane.staySwitch()->isChecked());
    pane.staySwitch()->click();
    EXPECT_TRUE(preferences.boolValue(PreferenceKeys::staysArmed));
    pane.staySwitch()->click();
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::staysArmed));
}

// Registration succeeds here but leaves the item waiting for approval. The switch must follow the
// resulting status and not the click, and the note explains why it is still off.
TEST_F(GeneralPaneTest, LoginItemThatNeedsApprovalShowsTheNoteUntilApproved) {
    loginItems.needsApproval = true;
    {
        // This pane is gone before the status changes, so the second one has to read the approval
        // afresh.
        GeneralPaneViewController pane(env);
        pane.show();
        EXPECT_FALSE(pane.loginHelper()->isVisibleTo(&pane));
        pane.loginSwitch()->click();
        EXPECT_EQ(loginItems.current, LoginItems::Status::requiresApproval);
        EXPECT_FALSE(pane.loginSwitch()->isChecked()) << "a registration awaiting approval is not on";
        EXPECT_TRUE(pane.loginHelper()->isVisibleTo(&pane));
        EXPECT_EQ(pane.loginHelper()->text().toStdString(), GeneralPaneViewController::kLoginHelperText);
        // Waiting for approval is not a failure, so there is no beep.
        EXPECT_EQ(beep.beeps, 0);
    }
    loginItems.current = LoginItems::Status::enabled; // the user approves in System Settings
    GeneralPaneViewController reopened(env);
    reopened.show();
    EXPECT_TRUE(reopened.loginSwitch()->isChecked());
    EXPECT_FALSE(reopened.loginHelper()->isVisibleTo(&reopened));
}

// The click flips the switch, the change fails, and the pane has to set the switch back from the
// real status. A failed unregistration stays on, a failed registration stays off.
TEST_F(GeneralPaneTest, FailingLoginChangeBeepsAndShowsTheRealStatus) {
    struct Case {
        LoginItems::Status before;
        bool failRegister;
        bool failUnregister;
        bool switchAfter;
    };
    for (const Case c : {Case{LoginItems::Status::enabled, false, true, true},
                         Case{LoginItems::Status::notRegistered, true, false, false}}) {
        loginItems.current = c.before;
        loginItems.failRegister = c.failRegister;
        loginItems.failUnregister = c.failUnregister;
        // The beep counter runs on through both rows, so each row checks for one more than before.
        const int beepsBefore = beep.beeps;
        GeneralPaneViewController pane(env);
        pane.show();
        pane.loginSwitch()->click();
        EXPECT_EQ(beep.beeps, beepsBefore + 1);
        EXPECT_EQ(loginItems.current, c.before);
        EXPECT_EQ(pane.loginSwitch()->isChecked(), c.switchAfter);
        EXPECT_FALSE(pane.loginHelper()->isVisibleTo(&pane));
    }
}

// One switch stands for two updater settings, and each click must move both so that they never
// differ.
TEST_F(GeneralPaneTest, UpdateSwitchControlsCheckingAndDownloadingTogether) {
    GeneralPaneViewController pane(env);
    pane.show();
    EXPECT_TRUE(pane.updateSwitch()->isChecked());
    pane.updateSwitch()->click();
    EXPECT_FALSE(framework.checks);
    EXPECT_FALSE(framework.downloads);
    pane.updateSwitch()->click();
    EXPECT_TRUE(framework.checks);
    EXPECT_TRUE(framework.downloads);
}

// A version or build that cannot be read appears as "?", while an empty model leaves its line in
// place with nothing after the word. The report ends with the log text after a blank line.
TEST_F(GeneralPaneTest, DiagnosticsReportLines) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> build;
        std::string model;
        std::string firstLine;
    };
    for (const Case& c : {Case{"1.2", "45", "Mac15,3", "Tavrin 1.2 (build 45)"},
                          Case{"1.2", std::nullopt, "Mac15,3", "Tavrin 1.2 (build ?)"},
                          Case{std::nullopt, std::nullopt, "", "Tavrin ? (build ?)"}}) {
        makeBundle(c.version, c.build);
        systemInfo.model = c.model;
        GeneralPaneViewController pane(env);
        // The pane is never shown here: the report must not depend on it.
        EXPECT_EQ(pane.diagnosticsReport(), c.firstLine + "\nmacOS Version 15.2 (Build 24C101)\nModel " + c.model +
                                                "\n\nlog line 1\nlog line 2\n");
    }
    // Outside a bundle nothing is known.
    env.bundle.clear();
    GeneralPaneViewController outside(env);
    // The 19 characters compared are the whole first line with its line break. The result equals
    // that of a bundle whose Info.plist has neither string.
    EXPECT_EQ(outside.diagnosticsReport().substr(0, 19), "Tavrin ? (build ?)\n");
}

// Both the size of the request and the use of the answer matter: 16384 bytes are asked for, and
// the returned text ends the report unchanged.
TEST_F(GeneralPaneTest, DiagnosticsAskForSixteenKilobytesOfTheLog) {
    std::size_t asked = 0;
    // Replaced before the pane is built. It writes to the local variable by reference, which is
    // fine as long as the pane does not outlive this test.
    env.recentTail = [&](std::size_t maxBytes) {
        asked = maxBytes;
        return std::string("(no log)");
    };
    GeneralPaneViewController pane(env);
    EXPECT_TRUE(pane.diagnosticsReport().ends_with("Model Mac15,3\n\n(no log)"));
    EXPECT_EQ(asked, 16384u);
}

// The presses come at 0 and 1000 ms and each plans its own reset 1.5 s later. The second press
// does not extend the first, so the title returns at 1500 ms although the second reset is due at
// 2500 ms.
TEST_F(GeneralPaneTest, DoublePressCopiesTwiceAndTheFirstResetRestoresTheTitle) {
    makeBundle("1.2", "45");
    GeneralPaneViewController pane(env);
    pane.show();
    QPushButton* copy = pane.copyButton();
    EXPECT_EQ(copy->text(), "Copy diagnostics for support");
    copy->click();
    EXPECT_EQ(copy->text(), "Copied");
    time.advance(milliseconds(1000));
    copy->click();
    ASSERT_EQ(pasteboard.writes.size(), 2u);
    EXPECT_TRUE(pasteboard.writes[1].starts_with("Tavrin 1.2 (build 45)\n"));
    // Reaches 1499 ms, one millisecond before the first reset.
    time.advance(milliseconds(499));
    EXPECT_EQ(copy->text(), "Copied");
    time.advance(milliseconds(1)); // 1.5 s after the first press
    EXPECT_EQ(copy->text(), "Copy diagnostics for support");
    time.advance(milliseconds(1000)); // the second reset finds the title already restored
    EXPECT_EQ(copy->text(), "Copy diagnostics for support");
}

// The planned reset stays with the virtual clock after the pane is destroyed. Advancing 2000 ms
// passes the 1.5 s delay, so the reset does come due and has to notice that its button is gone.
TEST_F(GeneralPaneTest, PaneClosedBeforeTheResetIsLeftAlone) {
    {
        GeneralPaneViewController pane(env);
        pane.copyButton()->click();
    }
    time.advance(milliseconds(2000)); // must not touch the destroyed button
    EXPECT_EQ(pasteboard.writes.size(), 1u);
}

using GesturePaneTest = SettingsFixture;

// Covers a machine with the sensor, one without it, and a missing controller. The last counts as
// having no sensor even though the fake reports one, because the pane has nobody to ask.
TEST_F(GesturePaneTest, WithAndWithoutTheLidSensor) {
    struct Case {
        bool tilt;
        bool gone;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        fakeActions.tiltSupported = c.tilt;
        actionsGone = c.gone;
        // Stored as on, so a lid switch that shows off can only be due to the missing sensor.
        preferences.stored[PreferenceKeys::gestureEnabled] = true;
        GesturePaneViewController pane(env);
        pane.show();
        const bool sensor = c.tilt && !c.gone;
        EXPECT_EQ(pane.hasNoticeCard(), !sensor) << c.tilt << c.gone;
        EXPECT_EQ(pane.lidCloseSwitch()->isEnabled(), sensor);
        EXPECT_EQ(pane.animationSwitch()->isEnabled(), sensor);
        EXPECT_EQ(pane.lidCloseSwitch()->isChecked(), sensor) << "off without the sensor whatever the preference";
        EXPECT_TRUE(pane.rightClickSwitch()->isEnabled());
        EXPECT_TRUE(pane.shortcutSwitch()->isEnabled());
        // A fresh installation: right-click and animation on, the shortcut off (all off without the controller).
        EXPECT_EQ(pane.rightClickSwitch()->isChecked(), !c.gone);
        // Unlike the lid switch, the animation switch goes on showing its preference without the
        // sensor: in the second row it is checked but disabled.
        EXPECT_EQ(pane.animationSwitch()->isChecked(), !c.gone);
        EXPECT_FALSE(pane.shortcutSwitch()->isChecked());
        EXPECT_FALSE(pane.shortcutHelper()->isVisibleTo(&pane));
        // Showing never wrote anything.
        EXPECT_TRUE(preferences.boolValue(PreferenceKeys::gestureEnabled));
    }
}

// A reason given by the controller replaces the whole notice. With an empty reason the notice
// speaks of the missing lid-angle sensor instead.
TEST_F(GesturePaneTest, ASessionWithoutKeyboardStateSaysWhyInsteadOfBlamingTheMachine) {
    fakeActions.tiltSupported = false;
    {
        GesturePaneViewController pane(env);
        // Stops the test here if there is no notice, since the next line dereferences it.
        ASSERT_NE(pane.noticeText(), nullptr);
        EXPECT_TRUE(pane.noticeText()->text().startsWith("Option + lid close needs a Mac with a lid-angle sensor."));
    }
    fakeActions.unavailableReason = "Wayland does not let applications see whether Alt is held.";
    GesturePaneViewController pane(env);
    pane.show();
    ASSERT_NE(pane.noticeText(), nullptr);
    EXPECT_EQ(pane.noticeText()->text(), "Wayland does not let applications see whether Alt is held.");
    EXPECT_FALSE(pane.lidCloseSwitch()->isEnabled());
    EXPECT_TRUE(pane.shortcutSwitch()->isEnabled());
}

// Right-click is on by default, so one click turns it off; the shortcut is off by default, so one
// click turns it on. No other program holds the combination, so it is registered as well.
TEST_F(GesturePaneTest, WithoutTheSensorRightClickStillWorks) {
    fakeActions.tiltSupported = false;
    GesturePaneViewController pane(env);
    pane.show();
    pane.rightClickSwitch()->click();
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::armWithRightClick));
    pane.shortcutSwitch()->click();
    EXPECT_TRUE(preferences.boolValue(PreferenceKeys::armWithShortcut));
    EXPECT_TRUE(fakeActions.registered);
}

// All three switches start on through the registered defaults, so the first click on each stores
// false. The last click proves that the way back works too.
TEST_F(GesturePaneTest, SwitchesStoreTheirPreferences) {
    GesturePaneViewController pane(env);
    pane.show();
    pane.lidCloseSwitch()->click();
    pane.animationSwitch()->click();
    pane.rightClickSwitch()->click();
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::gestureEnabled));
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::playCloseAnimation));
    EXPECT_FALSE(preferences.boolValue(PreferenceKeys::armWithRightClick));
    pane.lidCloseSwitch()->click();
    EXPECT_TRUE(preferences.boolValue(PreferenceKeys::gestureEnabled));
}

// Both flags are set, so either note could apply. The one about the desktop has to win, because
// blaming another application would be wrong there.
TEST_F(GesturePaneTest, ADesktopWithoutGlobalShortcutsIsNotBlamedOnAnotherApp) {
    fakeActions.combinationTaken = true;
    fakeActions.shortcutsUnavailable = true;
    GesturePaneViewController pane(env);
    pane.show();
    pane.shortcutSwitch()->click();
    EXPECT_TRUE(pane.shortcutHelper()->isVisibleTo(&pane));
    EXPECT_EQ(pane.shortcutHelper()->text().toStdString(), GesturePaneViewController::kShortcutUnavailableNote);
}

// A PC keyboard has no Command or Option keys: the row and its note name the keys it has, as the tray menu does.
TEST_F(GesturePaneTest, OnAPcKeyboardTheShortcutIsWrittenWithItsKeyNames) {
    // Set before the pane is built, because the labels and the accessible name are checked without
    // a later refresh.
    env.pcKeyNames = true;
    fakeActions.combinationTaken = true;
    GesturePaneViewController pane(env);
    pane.show();
    EXPECT_EQ(pane.shortcutSwitch()->accessibleName(), "Keyboard shortcut  Ctrl+Alt+Super+L");
    QStringList labels;
    // The search includes nested and hidden labels, so the row's text is found wherever the layout
    // puts it.
    for (const QLabel* label : pane.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains("Keyboard shortcut  Ctrl+Alt+Super+L")) << labels.join('|').toStdString();
    pane.shortcutSwitch()->click();
    EXPECT_EQ(pane.shortcutHelper()->text(),
              "Another app is already using Ctrl+Alt+Super+L, so the shortcut can't arm Tavrin right now.");
    // U+2318 is the Command key sign. The labels were collected before the click, so this covers
    // the pane as first shown; the note's full text is compared above.
    EXPECT_FALSE(labels.join(' ').contains(QChar(0x2318)));
}

// A taken combination does not undo the user's choice: the switch and the preference stay on, and
// the note explains why the shortcut does nothing. Switching off hides the note.
TEST_F(GesturePaneTest, ShortcutNoteShowsWhileTheCombinationIsTaken) {
    fakeActions.combinationTaken = true;
    GesturePaneViewController pane(env);
    pane.show();
    pane.shortcutSwitch()->click();
    EXPECT_TRUE(pane.shortcutSwitch()->isChecked()) << "the switch stays on";
    EXPECT_TRUE(preferences.boolValue(PreferenceKeys::armWithShortcut));
    EXPECT_TRUE(pane.shortcutHelper()->isVisibleTo(&pane));
    EXPECT_EQ(pane.shortcutHelper()->text(),
              "Another app is already using \u2303\u2325\u2318L, so the shortcut can't arm Tavrin right now.");
    pane.shortcutSwitch()->click();
    EXPECT_FALSE(pane.shortcutHelper()->isVisibleTo(&pane));

    // On again, and the other program has let go: the retry on refresh registers and hides the note.
    pane.shortcutSwitch()->click();
    EXPECT_TRUE(pane.shortcutHelper()->isVisibleTo(&pane));
    fakeActions.combinationTaken = false;
    // Hiding and showing makes the pane refresh. That asks isShortcutRegistered, which tries again
    // and succeeds now that the combination is free.
    pane.hide();
    pane.show();
    EXPECT_TRUE(fakeActions.registered);
    EXPECT_FALSE(pane.shortcutHelper()->isVisibleTo(&pane));
}

using AboutPaneTest = SettingsFixture;

// Only the short version string counts. The second bundle has a build number but no short version
// and still gives "Version 0", the same as no bundle at all.
TEST_F(AboutPaneTest, VersionComesFromTheBundleOrIsZero) {
    makeBundle("1.2", "45");
    EXPECT_EQ(AboutPaneViewController(env).versionText(), "Version 1.2");
    makeBundle(std::nullopt, "45");
    EXPECT_EQ(AboutPaneViewController(env).versionText(), "Version 0");
    env.bundle.clear();
    EXPECT_EQ(AboutPaneViewController(env).versionText(), "Version 0");
}

// The address is built only from a plain host name. A path, an empty text or a space gives an
// empty URL rather than a partly usable one.
TEST_F(AboutPaneTest, SiteAddressIsTheBareHostOverHttps) {
    struct Case {
        const char* website;
        const char* url;
    };
    for (const Case c :
         {Case{"tavrin.app", "https://tavrin.app"}, Case{"tavrin.app/x", ""}, Case{"", ""}, Case{"bad host", ""}}) {
        env.website = QString::fromLatin1(c.website);
        EXPECT_EQ(AboutPaneViewController(env).siteUrl().toString(), c.url) << c.website;
    }
}

// Clicks each button in the pane without naming them, then checks that each of the three effects
// happened exactly once. A button with an additional or wrong effect would upset one of the
// counts.
TEST_F(AboutPaneTest, LinksReachTheApplication) {
    std::vector<QUrl> opened;
    // Set before the pane is built; the URLs go into a local list that outlives the pane, as it is
    // declared first.
    env.openUrl = [&](const QUrl& url) { opened.push_back(url); };
    AboutPaneViewController pane(env);
    pane.show();
    const auto buttons = pane.findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        b->click();
    }
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://tavrin.app")});
    EXPECT_EQ(framework.userChecks, 1);
    EXPECT_EQ(fakeActions.onboardingReviews, 1);
    EXPECT_TRUE(pane.guideButton()->isEnabled());
}

// The icon is the application's own first; the bundle's "Tavrin.icns" without one; the orb artwork after that.
TEST_F(AboutPaneTest, TheIconIsTheApplicationsOwnBeforeTheBundlesArtwork) {
    // Builds a new pane for each call, so the icon is chosen again from the current state. The
    // centre pixel is enough, because both test images are filled with one colour.
    const auto iconColour = [&] {
        AboutPaneViewController pane(env);
        const QLabel* icon = pane.findChildren<QLabel*>().front();
        EXPECT_EQ(icon->accessibleName(), "Tavrin") << "the first item is the icon";
        const QImage image = icon->pixmap().toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    env.resourcesDirectory = dir.path();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first pane reads it. The rectangle names no fill and would be drawn black, so an accent
    // colour shows that the pane tints the artwork.
    std::ofstream(dir.path() / "orb-active.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    EXPECT_EQ(iconColour().rgb(), SettingsPalette::accentIcon().rgb()) << "the orb, in the accent";
    QPixmap own(64, 64);
    own.fill(Qt::red);
    // The orb file is still in place, so this also shows that the application's icon takes
    // precedence over it.
    QApplication::setWindowIcon(QIcon(own));
    EXPECT_EQ(iconColour().rgb(), QColor(Qt::red).rgb()) << "the application's icon comes first";
    // The window icon belongs to the whole application and not to a pane, so it is cleared again
    // before the test ends.
    QApplication::setWindowIcon(QIcon());
}

} // namespace
} // namespace tavrin::testing
