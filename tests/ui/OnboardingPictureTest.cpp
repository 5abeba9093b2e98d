// Offscreen pictures of the walkthrough's four steps as the window draws them; the images go to
// tests/ui/screenshots in the build tree.

#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingFinalePopover.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "fakes/TestDirectories.h"
#include "tests/fakes/VirtualTime.h"
#include "ui/ScreenshotPath.h"
#include "unit/tavrin/AppFakes.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tavrin {
namespace {

using ::tavrin::testing::screenshotPath;

// Pixels clearly brighter than the dark material: text, the dots, the drawn pictures.
int brightPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += qGray(image.pixel(x, y)) > 110;
        }
    }
    return n;
}

TEST(OnboardingPictureTest, EachStepDrawsItsPageAboveTheBar) {
    int argc = 1;
    char name[] = "ui_onboarding_pictures";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    // The walkthrough's own pictures and clips, so that each page is drawn as it ships.
    const std::filesystem::path resources = testing::sourceDirectory() / "resources/onboarding";
    OnboardingWindowController wc(OnboardingWindowController::Mode::review,
                                  {.steps = {.tuning = nullptr, .resourcesDirectory = resources, .reduceMotion = {}},
                                   .preferences = preferences,
                                   .scheduler = time,
                                   .announce = {}},
                                  [] {});
    wc.showWindow();
    const char* files[] = {"onboarding-welcome.png", "onboarding-how-it-works.png", "onboarding-screen-dark.png",
                           "onboarding-finale.png"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            wc.container()->primaryTapped();
        }
        // The page as it stands once it has faded in.
        time.advance(OnboardingContainerViewController::kFadeDuration);
        QApplication::processEvents();
        const QImage picture = wc.window()->grab().toImage();
        ASSERT_EQ(picture.size(), QSize(400, 480));
        EXPECT_TRUE(picture.save(QString::fromStdString(screenshotPath(files[i]).string()))) << files[i];
        // The page holds text; the bar holds the primary button's label and the active dot.
        EXPECT_GT(brightPixels(picture, QRect(0, 0, 400, 392)), 200) << files[i];
        EXPECT_GT(brightPixels(picture, QRect(150, 420, 100, 26)), 20) << files[i] << " (dots)";
    }
}

// The finale's popover on its own, pointing up at a button under it and down at one at the bottom of the screen.
TEST(OnboardingPictureTest, ThePopoverDrawsItsBodyOrbAndArrowTowardsTheButton) {
    int argc = 1;
    char name[] = "ui_onboarding_popover";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const std::filesystem::path resources = testing::sourceDirectory() / "resources";
    const QRect screen(0, 0, 1280, 800);
    const struct {
        const char* file;
        QRect button;
    } cases[] = {{"onboarding-popover.png", QRect(1230, 0, 29, 24)},
                 {"onboarding-popover-above.png", QRect(1230, 776, 29, 24)}};
    for (const auto& k : cases) {
        OnboardingFinalePopover popover(resources);
        popover.place(k.button, screen);
        // Grabbed onto the desktop colour, as the window system composes the translucent window.
        QImage picture(popover.size(), QImage::Format_ARGB32);
        picture.fill(QColor(59, 74, 94));
        popover.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(picture.save(QString::fromStdString(screenshotPath(k.file).string()))) << k.file;
        const auto body = [](QRgb c) { return std::abs(qRed(c) - 40) < 8 && std::abs(qBlue(c) - 51) < 8; };
        const auto accent = [](QRgb c) { return std::abs(qRed(c) - 62) < 14 && std::abs(qBlue(c) - 224) < 14; };
        int bodyPixels = 0, accentPixels = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                bodyPixels += body(picture.pixel(x, y));
                accentPixels += accent(picture.pixel(x, y));
            }
        }
        EXPECT_GT(bodyPixels, picture.width() * picture.height() / 2) << k.file;
        EXPECT_GT(accentPixels, 150) << k.file << ": the tinted orb";
        EXPECT_GT(brightPixels(picture, picture.rect()), 150) << k.file << ": the label";
        // The arrow: body colour just inside its tip, desktop beside it on the same row.
        const QPoint tip = popover.arrowTip();
        const int row = popover.pointsUp() ? 3 : picture.height() - 4;
        EXPECT_TRUE(body(picture.pixel(tip.x(), row))) << k.file;
        EXPECT_FALSE(body(picture.pixel(tip.x() - 14, row))) << k.file;
    }
}

} // namespace
} // namespace tavrin
