#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

class QtAlertsTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QApplication app{argc, argv};

    static std::vector<QMessageBox*> boxes() {
        std::vector<QMessageBox*> found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                found.push_back(box);
            }
        }
        return found;
    }
};

const Alert kAlert{
    "Tavrin session interrupted", "Another app or automation put your Mac to sleep.", {"OK"}, "moon.zzz.fill", "Sleep"};

TEST_F(QtAlertsTest, FreeStandingAlertIsApplicationModalAndDoesNotBlockTheCaller) {
    QtAlerts alerts;
    QWidget hidden;
    alerts.showAlert(kAlert, nullptr);
    alerts.showAlert(kAlert, &hidden); // a hidden window gets no sheet
    // Reaching this line at all shows that no nested modal loop ran.
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    for (QMessageBox* box : shown) {
        EXPECT_EQ(box->text(), "Tavrin session interrupted");
        EXPECT_EQ(box->informativeText(), "Another app or automation put your Mac to sleep.");
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->parentWidget(), nullptr);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
    }
    shown.front()->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(QtAlertsTest, VisibleWindowGetsAWindowModalSheet) {
    QtAlerts alerts;
    QWidget settings;
    settings.show();
    alerts.showAlert(kAlert, &settings);
    const auto children = settings.findChildren<QMessageBox*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_TRUE(children.front()->isVisible());
    EXPECT_EQ(children.front()->windowModality(), Qt::WindowModal);
}

} // namespace
} // namespace tavrin
