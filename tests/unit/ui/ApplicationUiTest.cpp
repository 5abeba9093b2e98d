/*
 * Runs the application controller with its real user interface on fake hosts for the menu bar and
 * the main menu. Clicks and menu choices enter through the fake status item, pass through the
 * actions to the controller, and come back as a changed icon, label or menu. The fixture attaches
 * the interface before launch, because launching is what installs the menu and the icon. One test
 * opens the real settings window and therefore needs a QApplication.
 */
#include "Tavrin/ui/ApplicationUi.h"
#include "fakes/TestDirectories.h"
#include "unit/tavrin/AppFixture.h"
#include "unit/tavrin/OverlayFakes.h"
#include "unit/ui/FakeStatusItemHost.h"

#include <QAbstractButton>
#include <QApplication>

#include <cstdlib>

namespace tavrin {
namespace {

using testing::FakeStatusItemHost;

// Keeps the latest menu and counts the installations, so a second one would be noticed.
class RecordingMainMenuHost final : public MainMenuHost {
public:
    MainMenu installed;
    int installs = 0;
    void installMainMenu(MainMenu menu) override {
        installed = std::move(menu);
        ++installs;
    }
};

// The application controller with its user interface on a fake menu bar: the status item end to end.
struct ApplicationUiTest : testing::AppFixture {
    FakeStatusItemHost* host = nullptr;
    RecordingMainMenuHost* mainMenu = nullptr;

    void SetUp() override {
        auto h = std::make_unique<FakeStatusItemHost>();
        auto m = std::make_unique<RecordingMainMenuHost>();
        // The raw pointers are taken before the moves; the platform owns both hosts from then on.
        host = h.get();
        mainMenu = m.get();
        fake.platform.statusItemHost = std::move(h);
        fake.platform.mainMenuHost = std::move(m);
        AppFixture::SetUp();
        // The actions below refer to the controller object itself and not to the app pointer, so
        // they are valid only while that object lives.
        AppDelegate& delegate = *app;
        app->setUserInterface(std::make_unique<ApplicationUi>(
            ApplicationUi::Dependencies{
                .statusItemHost = host,
                .mainMenuHost = mainMenu,
                .armState = delegate,
                .preferences = *fake.platform.preferences,
                .clock = time,
                .scheduler = time,
                .resourcesDirectory = testing::sourceDirectory() / "resources",
                .devicePixelRatio = 1,
                .log = [this](std::string_view l) { lines.emplace_back(l); },
            },
            StatusItemController::Actions{
                .toggleArmed = [&delegate] { delegate.toggleArmed(); },
                .armFromMenuRow = [&delegate] { delegate.armFromMenuRow(); },
                .disarmFromMenuRow = [&delegate] { delegate.disarmFromMenuRow(); },
                .retryKernelRestoreFromMenu = [&delegate] { delegate.retryKernelRestoreFromMenu(); },
                .openSettings = [&delegate] { delegate.openSettings(); },
                .terminate = [this] { ++terminateRequests; },
            }));
    }
};

TEST_F(ApplicationUiTest, LaunchInstallsTheMainMenuAndTheIconBeforeTheControllerExists) {
    app->applicationDidFinishLaunching();
    EXPECT_EQ(mainMenu->installs, 1);
    // ASSERT, not EXPECT: the next line reads index 1 and would run past the end of a shorter
    // list.
    ASSERT_EQ(mainMenu->installed.menus.size(), 2u);
    EXPECT_EQ(mainMenu->installed.menus[1].title, "Edit");
    EXPECT_TRUE(host->visible);
    EXPECT_EQ(host->label, "Tavrin not armed");
    EXPECT_FALSE(app->isReady()); // the icon stands before the second half of the launch
    // The second half of the launch waits on the virtual scheduler and runs only when that is
    // drained.
    time.drain();
    EXPECT_TRUE(app->isReady());
}

TEST_F(ApplicationUiTest, ARightClickOnTwoPathsTogglesOnceAndTheIconFollows) {
    launch();
    // One click arrives three times: twice as number 100 at 10.0 and once as number 101 at 10.2.
    // If each were taken for a click of its own, three toggles would be logged as two armings; a
    // single "armed" line shows that the repeats were dropped.
    host->clickRight(100, 10.0); // the local monitor swallows it
    host->button(StatusClick{StatusClick::Kind::rightMouseUp, {}, 100, 10.0, true});
    host->globalRight(101, 10.2);
    EXPECT_TRUE(app->isEnabled());
    EXPECT_EQ(count("armed"), 1);
    EXPECT_EQ(host->label, "Tavrin armed");
    EXPECT_FALSE(host->currentImage.isTemplate);
}

TEST_F(ApplicationUiTest, TheMenuArmsRetriesAndQuits) {
    launch();
    host->clickLeft();
    host->choose("Arm for Next Close");
    EXPECT_TRUE(app->isEnabled());

    // A disarm whose clear cannot be confirmed: the warning icon and the retry row.
    fake.root->failClears = -1;
    // The menu is opened again before each choice, since its rows depend on the state: "Arm for
    // Next Close" has become "Armed for Next Close", and the same row now disarms.
    host->clickLeft();
    host->choose("Armed for Next Close");
    EXPECT_TRUE(app->kernelRestorePending());
    EXPECT_EQ(host->label, "Tavrin could not restore lid sleep");
    host->clickLeft();
    ASSERT_TRUE(host->open);
    EXPECT_EQ(host->open->items()[0].title, "Lid sleep restoration pending");
    // From here a clear succeeds, so the retry can confirm the restoration and the icon leaves its
    // warning state.
    fake.root->failClears = 0;
    host->choose("Retry Now");
    EXPECT_FALSE(app->kernelRestorePending());
    EXPECT_TRUE(logged("kernel flag restoration confirmed after retry"));
    EXPECT_EQ(host->label, "Tavrin not armed");

    host->clickLeft();
    host->choose("Quit Tavrin");
    // The fixture's terminate action only counts, so the test goes on after quitting.
    EXPECT_EQ(terminateRequests, 1);
}

// The settings window takes the platform's word: a PC keyboard's key names, and translucency only where the
// display composites.
TEST_F(ApplicationUiTest, TheSettingsWindowNamesThePlatformsKeysAndIsTranslucentOnlyWhereItComposites) {
    int argc = 1;
    char name[] = "tavrin_ui_unit_tests";
    char* argv[] = {name, nullptr};
    // Real widgets need a QApplication. It is declared before the loop and so outlives each window
    // made there.
    QApplication qt(argc, argv);
    launch();
    struct Case {
        bool pc;
        bool composites;
        const char* shortcutRow;
    };
    for (const Case c : {Case{false, true, "Keyboard shortcut  \u2303\u2325\u2318L"},
                         Case{true, false, "Keyboard shortcut  Ctrl+Alt+Super+L"}}) {
        SCOPED_TRACE(c.shortcutRow);
        // Lives for one round of the loop only, while the interface keeps a pointer to it.
        testing::FakeScreens screens;
        screens.translucent = c.composites;
        AppDelegate& delegate = *app;
        app->setUserInterface(std::make_unique<ApplicationUi>(
            ApplicationUi::Dependencies{
                .statusItemHost = host,
                .mainMenuHost = mainMenu,
                .armState = delegate,
                .preferences = *fake.platform.preferences,
                .clock = time,
                .scheduler = time,
                .resourcesDirectory = {},
                .log = {},
                .settingsActions = [&delegate]() -> SettingsActions* { return &delegate; },
                .pcKeyNames = c.pc,
                .screens = &screens,
            },
            StatusItemController::Actions{}));
        app->openSettings();
        QWidget* window = nullptr;
        // The interface hands out no pointer to its window, so it is looked up by title. The
        // visibility check passes over windows that are not shown.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "Tavrin Settings") {
                window = w;
            }
        }
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), c.composites);
        QStringList rows;
        for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            // The accessible name of a row holds its title and its keys together, which lets one
            // string check both.
            rows << b->accessibleName();
        }
        EXPECT_TRUE(rows.contains(QString::fromUtf8(c.shortcutRow))) << rows.join('|').toStdString();
        // Destroys the interface before screens goes out of scope, and with it the window, so that
        // the next round cannot find the old one.
        app->setUserInterface(nullptr);
    }
}

TEST_F(ApplicationUiTest, WithoutAHostTheApplicationRunsWithoutAnIcon) {
    // Replaces the interface from SetUp with one that has no hosts. The fake host still exists but
    // is not connected, so it must stay invisible and without a label even after arming.
    app->setUserInterface(std::make_unique<ApplicationUi>(
        ApplicationUi::Dependencies{nullptr, nullptr, *app, *fake.platform.preferences, time, time, {}, 1, {}},
        StatusItemController::Actions{}));
    launch();
    EXPECT_TRUE(app->setArmed(true));
    EXPECT_FALSE(host->visible);
    EXPECT_TRUE(host->label.empty());
}

} // namespace
} // namespace tavrin
