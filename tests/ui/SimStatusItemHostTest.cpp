#include "platform/sim/SimPlatform.h"
#include "process/TavrinSimProcess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace tavrin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::string kindName(StatusClick::Kind kind) {
    switch (kind) {
    case StatusClick::Kind::leftMouseDown:
        return "leftDown";
    case StatusClick::Kind::leftMouseUp:
        return "leftUp";
    case StatusClick::Kind::rightMouseUp:
        return "rightUp";
    }
    return "?";
}

std::string describe(const std::string& path, const StatusClick& click) {
    std::string text = path + " " + kindName(click.kind) + " #" + std::to_string(click.eventNumber);
    if (click.modifiers.has(ModifierFlags::control)) {
        text += " control";
    }
    if (click.modifiers.has(ModifierFlags::option)) {
        text += " option";
    }
    return text;
}

// The simulated MacBook's status item in this process under a widget application, clicked by the real tavrin-sim;
// monitors and the button action record what reaches them, as the application's would.
class SimStatusItemHostTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    testing::SimTestDir dir;
    std::unique_ptr<Platform> platform;
    StatusItemHost* host = nullptr;
    std::vector<std::string> deliveries;
    std::vector<std::unique_ptr<Registration>> registrations;

    void SetUp() override {
        PlatformResult created = createSimPlatform(dir.state());
        ASSERT_TRUE(created.platform) << created.error;
        platform = std::move(created.platform);
        host = platform->statusItemHost.get();
        ASSERT_NE(host, nullptr);
        QImage orb(17, 17, QImage::Format_ARGB32_Premultiplied);
        orb.fill(Qt::black);
        host->setImage(MenuImage{orb, true, "Tavrin not armed", "orb-inactive"});
        host->setVisible(true);
        // As the application listens: mouse-down passes, a right mouse-up is swallowed by the local monitor.
        registrations.push_back(host->addLocalMonitor(StatusClick::Kind::leftMouseDown, [this](const StatusClick& c) {
            deliveries.push_back(describe("local", c));
            return StatusItemHost::MonitorVerdict::pass;
        }));
        registrations.push_back(host->addLocalMonitor(StatusClick::Kind::rightMouseUp, [this](const StatusClick& c) {
            deliveries.push_back(describe("local", c));
            return StatusItemHost::MonitorVerdict::swallow;
        }));
        registrations.push_back(host->addGlobalMonitor(StatusClick::Kind::rightMouseUp, [this](const StatusClick& c) {
            const auto frame = host->buttonWindowFrame();
            EXPECT_TRUE(frame && frame->contains(host->mouseLocation())) << "the pointer is on the button";
            deliveries.push_back(describe("global", c));
        }));
        host->setButtonAction([this](const StatusClick& c) { deliveries.push_back(describe("button", c)); });
    }

    testing::TavrinSimRun sim(const std::vector<std::string>& args) {
        return testing::runTavrinSim(dir, args, [] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            ::usleep(1000);
        });
    }

    std::shared_ptr<Menu> menu(std::vector<std::string>& log) {
        auto m = std::make_shared<Menu>();
        MenuItem arm;
        arm.title = "Arm for Next Close";
        arm.action = [&log] { log.push_back("perform arm"); };
        m->addItem(arm);
        m->addSeparator();
        MenuItem off;
        off.title = "Unavailable";
        off.enabled = false;
        m->addItem(off);
        m->willHighlightItem = [&log](std::optional<std::size_t> i) {
            log.push_back("highlight " + (i ? std::to_string(*i) : std::string("none")));
        };
        m->didClose = [&log] { log.push_back("close"); };
        return m;
    }
};

TEST_F(SimStatusItemHostTest, ClicksTravelThePlatformsPathsOrTheNamedOnes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The local monitor swallows a right mouse-up: the button never sees it.
        {{"click", "right"}, {"local rightUp #1"}},
        {{"click", "right", "--paths", "local,button", "--event", "7"}, {"local rightUp #7", "button rightUp #7"}},
        // Numbers go on above a given one.
        {{"click", "right", "--paths", "global,button"}, {"global rightUp #8", "button rightUp #8"}},
        {{"click", "left"}, {"local leftDown #9", "button leftUp #9"}},
        {{"click", "control-left"}, {"local leftDown #10 control", "button leftUp #10 control"}},
        {{"click", "option-left", "--paths", "button"}, {"button leftUp #11 option"}},
    };
    for (const Case& c : cases) {
        deliveries.clear();
        const testing::TavrinSimRun run = sim(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(deliveries, ElementsAreArray(c.expected)) << c.args[1];
    }
}

TEST_F(SimStatusItemHostTest, AnAttachedMenuOpensForTheMouseDownAndClosesBeforeItsRowRuns) {
    std::vector<std::string> log;
    host->attachMenu(menu(log));
    ASSERT_EQ(sim({"click", "left"}).status, 0);
    EXPECT_THAT(deliveries, ElementsAre("local leftDown #1")) << "the menu takes the click: no button action";
    EXPECT_TRUE(host->isMenuOpen());
    EXPECT_EQ(sim({"status"}).out, "image orb-inactive\ntemplate 1\nlabel \ntooltip \nmenu open\n"
                                   "row Arm for Next Close\tenabled 1\nrow -\nrow Unavailable\tenabled 0\n");

    ASSERT_EQ(sim({"menu", "highlight", "Arm for Next Close"}).status, 0);
    EXPECT_THAT(log, ElementsAre("highlight 0"));
    const testing::TavrinSimRun unknown = sim({"menu", "select", "Nope"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("no row 'Nope' in the menu"));
    EXPECT_THAT(unknown.err, HasSubstr("usage"));
    EXPECT_EQ(sim({"menu", "select", "Unavailable"}).status, 1);
    ASSERT_EQ(sim({"menu", "select", "Arm for Next Close"}).status, 0);
    EXPECT_THAT(log, ElementsAre("highlight 0", "close", "perform arm"));
    EXPECT_FALSE(host->isMenuOpen());
    EXPECT_EQ(sim({"menu", "close"}).status, 1) << "no menu is open";

    // Popped up by the application, dismissed with Escape: closed, nothing performed.
    log.clear();
    host->detachMenu();
    host->popUpMenu(menu(log), QPoint(0, host->buttonSize().height() + 4));
    EXPECT_TRUE(host->isMenuOpen());
    ASSERT_EQ(sim({"menu", "close"}).status, 0);
    EXPECT_THAT(log, ElementsAre("close"));
}

// A person's clicks on the bar's button (real mouse events at the widget) take the same paths.
TEST_F(SimStatusItemHostTest, RealClicksOnTheBarReachTheMonitorsAndTheButton) {
    QWidget* bar = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        bar = w->property("tavrinSimChrome").toBool() && w->windowTitle() == "Menu Bar" ? w : bar;
    }
    ASSERT_NE(bar, nullptr);
    const auto frame = host->buttonWindowFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->top(), bar->geometry().top());
    EXPECT_EQ(frame->right(), bar->geometry().right() - 8) << "at the bar's right edge";
    const QPoint onButton = bar->mapFromGlobal(frame->center());
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        QMouseEvent event(type, QPointF(onButton), QPointF(onButton), bar->mapToGlobal(QPointF(onButton)), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, mods);
        QApplication::sendEvent(bar, &event);
    };
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::NoModifier);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoModifier);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_THAT(deliveries, ElementsAre("local rightUp #1", "local leftDown #2 control", "button leftUp #2 control"));

    std::vector<std::string> log;
    host->attachMenu(menu(log));
    deliveries.clear();
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier);
    EXPECT_THAT(deliveries, ElementsAre("local leftDown #3"));
    EXPECT_TRUE(host->isMenuOpen());
}

TEST_F(SimStatusItemHostTest, AppearanceAndTheHiddenBarComeFromTheSystemSettings) {
    int changes = 0;
    auto observation = host->observeAppearance([&] { ++changes; });
    EXPECT_EQ(host->effectiveAppearance(), Appearance::light);
    ASSERT_EQ(sim({"appearance", "dark"}).status, 0);
    EXPECT_EQ(host->effectiveAppearance(), Appearance::dark);
    ASSERT_EQ(sim({"appearance", "dark"}).status, 0);
    EXPECT_EQ(changes, 1) << "only a change is announced";

    ASSERT_TRUE(host->buttonWindowFrame());
    ASSERT_EQ(sim({"menubar", "hidden", "1"}).status, 0);
    EXPECT_FALSE(host->buttonWindowFrame()) << "pushed out of the visible bar";
    const testing::TavrinSimRun refused = sim({"click", "right"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("pushed out of the visible bar"));
    EXPECT_TRUE(deliveries.empty());
    ASSERT_EQ(sim({"menubar", "hidden", "0"}).status, 0);
    EXPECT_TRUE(host->buttonWindowFrame());
    EXPECT_THAT(sim({"show"}).out, HasSubstr("menu bar: dark, status items shown"));
}

TEST_F(SimStatusItemHostTest, HotKeysAreTakenByAnotherProgramOrByAnEarlierRegistration) {
    HotKeys& keys = *platform->hotKeys;
    const HotKeyCombination shortcut{37, 0x1900};
    std::vector<std::optional<HotKeyId>> presses;
    auto handler = keys.installPressHandler([&](std::optional<HotKeyId> id) { presses.push_back(id); });

    ASSERT_EQ(sim({"hotkey", "taken", "1"}).status, 0);
    EXPECT_EQ(keys.registerHotKey(shortcut, {0x54764C31, 1}).status, HotKeys::kStatusTaken);
    EXPECT_EQ(keys.registerHotKey({38, 0x1900}, {0x54764C31, 2}).status, HotKeys::kStatusOK)
        << "only Control-Option-Command-L is taken";
    ASSERT_EQ(sim({"hotkey", "taken", "0"}).status, 0);

    HotKeys::RegisterResult mine = keys.registerHotKey(shortcut, {0x54764C31, 1});
    ASSERT_EQ(mine.status, HotKeys::kStatusOK);
    EXPECT_EQ(keys.registerHotKey(shortcut, {0x54764C31, 3}).status, HotKeys::kStatusTaken);
    EXPECT_EQ(sim({"hotkey", "registered"}).out, "1\n");
    ASSERT_EQ(sim({"hotkey", "press"}).status, 0);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0], (HotKeyId{0x54764C31, 1}));

    mine.hotKey.reset();
    const testing::TavrinSimRun unheard = sim({"hotkey", "press"});
    EXPECT_EQ(unheard.status, 0);
    EXPECT_THAT(unheard.err, HasSubstr("the press went to other programs"));
    EXPECT_EQ(presses.size(), 1u);
}

TEST_F(SimStatusItemHostTest, MainMenuKeyEquivalentsWorkInTheApplicationsWindows) {
    int custom = 0;
    MainMenu mainMenu;
    auto appMenu = std::make_shared<Menu>();
    MenuItem close;
    close.title = "Close Window";
    close.keyEquivalent = "w";
    close.standardAction = StandardAction::performClose;
    appMenu->addItem(close);
    MenuItem mine;
    mine.title = "Mine";
    mine.keyEquivalent = "k";
    mine.action = [&] { ++custom; };
    appMenu->addItem(mine);
    mainMenu.menus.push_back({"Tavrin", appMenu});
    platform->mainMenuHost->installMainMenu(mainMenu);

    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(key)).toLower());
        QApplication::sendEvent(field, &event);
    };
    press(Qt::Key_K);
    EXPECT_EQ(custom, 1);
    EXPECT_TRUE(window.isVisible());
    press(Qt::Key_W);
    EXPECT_FALSE(window.isVisible()) << "Command-W closes the key window";
}

} // namespace
} // namespace tavrin
