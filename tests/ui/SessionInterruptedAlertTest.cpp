/*
 * Drives the session-interrupted alert through the simulated platform and checks it in two places:
 * the message box on screen and the titles recorded in the test's state directory. With a
 * QApplication, a monitor fed by stub hooks notes a sleep, shows the alert, and the box is then
 * inspected and dismissed. With only a QCoreApplication the alert goes straight to the platform,
 * and the record alone is checked. The platform and the reader of the record must use the same
 * directory.
 */
#include "platform/sim/SimPlatform.h"
#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/power/SimAlertsDevice.h"
#include "unit/sim/SimTestDir.h"

#include "Tavrin/power/SleepInterruptionMonitor.h"
#include "fakes/VirtualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using ::testing::ElementsAre;

// Spelled out here rather than taken from sessionInterruptedAlert(), so a change of wording fails
// the tests.
constexpr const char* kTitle = "Tavrin session interrupted";
constexpr const char* kBody = "Another app or automation put your Mac to sleep while Tavrin was armed. Check your "
                              "charging, scheduling, and automation settings before trying again.";

// Qt's top-level list includes hidden widgets too, so visibility is tested as well as type.
std::vector<QMessageBox*> visibleBoxes() {
    std::vector<QMessageBox*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            found.push_back(box);
        }
    }
    return found;
}

// Opens the machine afresh from the directory. A failed open is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value, and gives an empty list.
std::vector<std::string> recordedTitles(const testing::SimTestDir& dir) {
    std::string error;
    auto machine = SimMachine::open(dir.state(), error);
    EXPECT_TRUE(machine) << error;
    return machine ? SimAlertsDevice(machine).titles() : std::vector<std::string>{};
}

// The simulated MacBook's platform under a widget application, as the application builds it.
class SessionInterruptedAlertTest : public ::testing::Test {
protected:
    // QApplication keeps referring to argc and argv, so they are declared before it and outlive
    // it. The platform is declared after app and so is destroyed first.
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    testing::SimTestDir dir;
    std::unique_ptr<Platform> platform;
    testing::VirtualTime time;

    void SetUp() override {
        PlatformResult created = createSimPlatform(dir.state());
        // A fatal failure here keeps the test body from running, so monitor() can dereference the
        // platform.
        ASSERT_TRUE(created.platform) << created.error;
        platform = std::move(created.platform);
    }

    // Armed, and a software sleep requested by an unknown outside process.
    SleepInterruptionMonitor monitor() {
        SleepInterruptionMonitor::Hooks hooks;
        hooks.readSleepInfo = [] { return SleepInfo{"Software Sleep", 4321, "6B1E-UUID"}; };
        hooks.isArmed = [] { return true; };
        hooks.lastDisplaySleepRequest = [] { return std::nullopt; };
        hooks.settingsWindow = [] { return nullptr; };
        hooks.log = [](const std::string&) {};
        return SleepInterruptionMonitor(*platform->workspace, *platform->alerts, time, 1, std::move(hooks));
    }
};

TEST_F(SessionInterruptedAlertTest, ScreensWakeShowsTheAlertOnceWithoutBlocking) {
    SleepInterruptionMonitor interruptions = monitor();
    interruptions.noteSystemWillSleep();
    ASSERT_TRUE(interruptions.pendingSleepInterruptionID());
    interruptions.showPendingInterruption();
    // The repeat must add nothing: one box below, and one recorded title.
    interruptions.showPendingInterruption();

    // Back here with the box open: no nested modal loop ran, and the event loop keeps serving timers.
    const auto boxes = visibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    QMessageBox* box = boxes.front();
    EXPECT_EQ(box->windowTitle(), kTitle);
    EXPECT_EQ(box->text(), kTitle);
    EXPECT_EQ(box->informativeText(), kBody);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->accessibleDescription(), "Sleep");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), "OK");
    // Application-modal, as a system alert is, without the nested loop of exec().
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box);

    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QApplication::processEvents();
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(box->isVisible());
    EXPECT_THAT(recordedTitles(dir), ElementsAre(kTitle));

    // The click may lead to the box's deletion, so it is watched through a QPointer, which turns
    // null then; the raw pointer would dangle.
    QPointer<QMessageBox> closed = box;
    box->buttons().front()->click();
    // Deferred deletions normally wait for a running event loop, and the test has none, so they
    // are delivered explicitly, for every object.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "a dismissed alert frees itself";
    EXPECT_TRUE(visibleBoxes().empty());
}

// Unit tests and tavrin-sim build the platform on a QCoreApplication: alerts are recorded, and nothing tries to
// make a widget (which would abort the process).
TEST(HeadlessSimAlertsTest, CoreApplicationRecordsWithoutDrawing) {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testing::SimTestDir dir;
    PlatformResult created = createSimPlatform(dir.state());
    ASSERT_TRUE(created.platform) << created.error;
    created.platform->alerts->showAlert(SleepInterruptionMonitor::sessionInterruptedAlert(), nullptr);
    EXPECT_THAT(recordedTitles(dir), ElementsAre(kTitle));
}

} // namespace
} // namespace tavrin
