// The status menu as Qt draws it (offscreen) in the dark appearance, checked by pixels: a disabled row dimmed and not
// etched, the armed row's accent text readable. The picture goes to tests/ui/screenshots in the build tree.
#include "Tavrin/ui/IconImages.h"
#include "platform/qt/QtStatusMenu.h"
#include "ui/ScreenshotPath.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>

namespace tavrin {
namespace {

TEST(StatusMenuPictureTest, TheDarkMenuDimsTheDisabledRowWithoutEtchingAndTheArmedRowReads) {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);
    auto model = std::make_shared<Menu>();
    MenuItem pending;
    pending.title = "Lid sleep restoration pending";
    pending.enabled = false;
    model->addItem(pending);
    MenuItem armed;
    armed.title = "Armed for Next Close";
    armed.titleColor = IconImages::armedRowTint(Appearance::dark);
    armed.titleWeight = MenuFontWeight::medium;
    model->addItem(armed);
    model->addSeparator();
    MenuItem quit;
    quit.title = "Quit Tavrin";
    quit.keyEquivalent = "q";
    model->addItem(quit);
    // The tray's menu on a Linux desktop, which names a PC keyboard's keys.
    QtStatusMenu menu(
        model, true, [](StandardAction) {}, QtStatusMenu::KeyLabels::pc);
    menu.popup(QPoint(40, 40));
    QApplication::processEvents();
    const QImage picture = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString(testing::screenshotPath("status-menu-qt-dark.png").string())));
    const qreal ratio = picture.devicePixelRatio();
    const auto rowArea = [&](std::size_t index) {
        const QRect r = menu.actionGeometry(menu.rowAction(index));
        return QRect(r.topLeft() * ratio, r.size() * ratio);
    };
    const QColor background = picture.pixelColor(rowArea(3).right() - 2, rowArea(3).top() + 1);

    // The disabled row: nothing in it lighter than its dimmed text.
    int lightest = 0;
    const QRect disabled = rowArea(0);
    for (int y = disabled.top(); y <= disabled.bottom(); ++y) {
        for (int x = disabled.left(); x <= disabled.right(); ++x) {
            lightest = std::max(lightest, qGray(picture.pixel(x, y)));
        }
    }
    EXPECT_GT(lightest, qGray(background.rgb()) + 40) << "the disabled text is drawn";
    EXPECT_LE(lightest, 140) << "an etched light copy under the disabled text";

    // The armed row: its strongest text pixels read near the 4.5:1 of its colour (the glyphs' smoothed edges take a
    // little off), well above the 2.7:1 of the accent itself.
    double best = 1;
    const QRect row = rowArea(1);
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            best = std::max(best, IconImages::contrast(picture.pixelColor(x, y), background));
        }
    }
    EXPECT_GE(best, 4.0);
}

} // namespace
} // namespace tavrin
