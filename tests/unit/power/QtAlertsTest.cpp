/*
 * Shows real message boxes through QtAlerts and inspects them as widgets. An alert without a
 * visible window becomes a parentless, application-modal box; one with a visible window becomes a
 * window-modal child of it. Both kinds return to the caller at once, so the tests can examine and
 * click a box after showAlert(). Two optional callbacks let the application style a box and place
 * a free-standing one.
 */
#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

class QtAlertsTest : public ::testing::Test {
protected:
    // QApplication refers to argc and argv for as long as it lives, so they are declared ahead of
    // it.
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QApplication app{argc, argv};

    // Finds the boxes among the application's top-level widgets, so no pointer from QtAlerts is
    // needed. The visibility test leaves out a box that was closed but may not have been deleted
    // yet.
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

// The first text becomes the box's main text, the second its informative text, and the list gives
// one button per entry.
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
    // Clicking closes one box only; the other alert stays up, which shows that the two are
    // independent.
    shown.front()->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(QtAlertsTest, VisibleWindowGetsAWindowModalSheet) {
    QtAlerts alerts;
    QWidget settings;
    settings.show();
    alerts.showAlert(kAlert, &settings);
    // findChildren() searches only below settings, so finding the box here proves that it is
    // parented to that window.
    const auto children = settings.findChildren<QMessageBox*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_TRUE(children.front()->isVisible());
    EXPECT_EQ(children.front()->windowModality(), Qt::WindowModal);
}

// The application's look reaches every box; its placement only a free-standing one, made once the box has the size
// it is shown at (QMessageBox fits itself to its texts as it shows, and QDialog would then centre it on its own).
TEST_F(QtAlertsTest, BoxesWearTheApplicationsStyleAndFreeStandingOnesAreItsToPlace) {
    // An arbitrary colour that the style callback sets, so a box wearing it must have gone through
    // the callback.
    const QColor marker(30, 33, 40);
    int styled = 0;
    std::vector<QSize> placedAt;
    QtAlerts alerts(
        [&](QWidget& w) {
            ++styled;
            QPalette palette = w.palette();
            palette.setColor(QPalette::Window, marker);
            w.setPalette(palette);
        },
        [&](QWidget& w) {
            // Records the size at the moment of placement. It equals the final size checked below
            // only if the box was already fitted to its texts, which a centring callback depends
            // on.
            placedAt.push_back(w.size());
            w.move(123, 45);
        });
    alerts.showAlert(kAlert, nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    QMessageBox* box = boxes().front();
    EXPECT_EQ(box->palette().color(QPalette::Window), marker);
    ASSERT_EQ(placedAt.size(), 1u);
    EXPECT_EQ(placedAt.front(), box->size());
    EXPECT_EQ(box->pos(), QPoint(123, 45)) << "Qt's own centring came after the placement";

    QWidget settings;
    settings.show();
    alerts.showAlert(kAlert, &settings);
    const auto sheets = settings.findChildren<QMessageBox*>();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.front()->palette().color(QPalette::Window), marker);
    // One styling call per box, the free-standing one and the sheet.
    EXPECT_EQ(styled, 2);
    EXPECT_EQ(placedAt.size(), 1u) << "a sheet stays over its window";
}

} // namespace
} // namespace tavrin
