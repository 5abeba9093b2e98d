#include "UmbraKit/umbra/OrbLogo.h"
#include "UmbraKit/umbra/SheetPainter.h"
#include "UmbraKit/umbra/UmbraGeometry.h"
#include "UmbraKit/umbra/UmbraSheet.h"
#include "UmbraKit/view/UmbraSheetView.h"
#include "ui/ScreenshotPath.h"

#include "fakes/ManualFrameClock.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace umbra {
namespace {

// The built-in display: 1512 x 982 points at 2 pixels per point, with a 188 x 32-point notch.
constexpr int kWidth = 1512;
constexpr int kHeight = 982;
constexpr double kScale = 2.0;
const QRectF kNotch(662, 950, 188, 32); // y up

ScreenTopArea notchedScreen() {
    ScreenTopArea area;
    area.frame = QRectF(0, 0, kWidth, kHeight);
    area.topSafeAreaInset = 32;
    area.auxiliaryTopLeftArea = QRectF(0, 950, 662, 32);
    area.auxiliaryTopRightArea = QRectF(850, 950, 662, 32);
    return area;
}

using ::tavrin::testing::screenshotPath;

QImage blankScreen() {
    QImage image(static_cast<int>(kWidth * kScale), static_cast<int>(kHeight * kScale),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    return image;
}

// Renders one frame of the sheet as the view would, on a transparent screen.
QImage renderSheet(double t, double velocity, UmbraRenderer renderer = UmbraRenderer::split) {
    UmbraSheet sheet;
    sheet.setSize(QSizeF(kWidth, kHeight));
    sheet.setScreenTopArea(notchedScreen());
    sheet.setRenderer(renderer);
    sheet.showHUD = false;
    sheet.jump(t, velocity);
    sheet.render();
    QImage image = blankScreen();
    QPainter painter(&image);
    SheetPainter().paint(painter, sheet.layers(), QRegion(0, 0, kWidth, kHeight), kScale);
    return image;
}

// A pixel at a point given in screen points with y down (as a person reads a screenshot).
QColor at(const QImage& image, double x, double yDown) {
    return image.pixelColor(static_cast<int>(x * kScale), static_cast<int>(yDown * kScale));
}

bool isBlack(const QColor& c) {
    return c.alpha() == 255 && c.red() == 0 && c.green() == 0 && c.blue() == 0;
}
bool isClear(const QColor& c) {
    return c.alpha() == 0;
}

// Whether every pixel of a row (y down, in points) from x0 to x1 is black, or every one clear.
bool rowIs(const QImage& image, double yDown, double x0, double x1, bool black) {
    const int y = static_cast<int>(yDown * kScale);
    for (int x = static_cast<int>(x0 * kScale); x < static_cast<int>(x1 * kScale); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (black ? !isBlack(c) : !isClear(c)) {
            return false;
        }
    }
    return true;
}

// Where the logo's grey ink lies in a square around a centre (points, y down): its outer edges, the ink's edge
// taken at the middle of the boundary pixel's coverage, and the brightest grey in it.
struct LogoInk {
    double top = 0, bottom = 0, left = 0, right = 0;
    int brightest = 0;
};

LogoInk logoInk(const QImage& image, QPointF centre, double reach) {
    LogoInk ink{1e9, -1e9, 1e9, -1e9, 0};
    const int x0 = static_cast<int>((centre.x() - reach) * kScale);
    const int x1 = static_cast<int>((centre.x() + reach) * kScale);
    const int y0 = static_cast<int>((centre.y() - reach) * kScale);
    const int y1 = static_cast<int>((centre.y() + reach) * kScale);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() != 255 || c.red() != c.green() || c.red() != c.blue() || c.red() < 70) {
                continue; // black sheet, or less than half covered by the grey line
            }
            ink.top = std::min(ink.top, y / kScale);
            ink.bottom = std::max(ink.bottom, (y + 1) / kScale);
            ink.left = std::min(ink.left, x / kScale);
            ink.right = std::max(ink.right, (x + 1) / kScale);
            ink.brightest = std::max(ink.brightest, c.red());
        }
    }
    return ink;
}

class UmbraSheetPictures : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

TEST_F(UmbraSheetPictures, SheetGrowsOutOfTheNotchAndComesDownTheScreen) {
    const double ts[] = {0.02, 0.03, 0.08, 0.12, 0.4, 0.8, 1.0};
    for (const double velocity : {0.0, 0.6}) {
        for (const double t : ts) {
            const QImage image = renderSheet(t, velocity);
            char file[64];
            std::snprintf(file, sizeof file, "umbra-sheet-t%.2f-v%.1f.png", t, velocity);
            ASSERT_TRUE(image.save(QString::fromStdString(screenshotPath(file).string()))) << file;
        }
    }

    // t = 0.02: filling the notch from its centre; its outer corners still clear.
    QImage image = renderSheet(0.02, 0);
    EXPECT_TRUE(isBlack(at(image, 756, 10)));
    EXPECT_TRUE(isClear(at(image, 663, 1)));
    EXPECT_TRUE(isClear(at(image, 756, 33)));

    // t = 0.03: exactly the notch: everything inside black, the screen around it clear.
    image = renderSheet(0.03, 0);
    for (double y = 0.25; y < 16; y += 0.5) { // above the lower corners' rounding
        EXPECT_TRUE(rowIs(image, y, 662, 850, true)) << y;
    }
    EXPECT_TRUE(rowIs(image, 16, 662 + 16, 850 - 16, true));
    EXPECT_TRUE(rowIs(image, 10, 0, 661, false));
    EXPECT_TRUE(rowIs(image, 10, 851, kWidth, false));
    EXPECT_TRUE(rowIs(image, 33, 0, kWidth, false));

    // t = 0.08: widening along the top band, not yet at the screen's sides, nothing below the band.
    image = renderSheet(0.08, 0);
    EXPECT_TRUE(rowIs(image, 10, 100, kWidth - 100, true));
    EXPECT_TRUE(isClear(at(image, 30, 10)));
    EXPECT_TRUE(rowIs(image, 40, 0, kWidth, false));

    // t = 0.12: the full width at the notch's depth (edgeY 950).
    image = renderSheet(0.12, 0);
    EXPECT_TRUE(rowIs(image, 10, 0, kWidth, true));
    EXPECT_TRUE(rowIs(image, 33, 0, kWidth, false));

    // t = 0.4: the sheet is 680 points tall; the bow sags 7 points, or 57 with velocity.
    const UmbraGeometry still = computeUmbraGeometry(0.4, QSizeF(kWidth, kHeight), kNotch, 0, UmbraParams());
    const double stillEdge = kHeight - still.edgeY;
    image = renderSheet(0.4, 0);
    EXPECT_TRUE(rowIs(image, stillEdge - 100, 0, kWidth, true));
    EXPECT_TRUE(rowIs(image, stillEdge + still.bow + 2, 0, kWidth, false));
    EXPECT_TRUE(isBlack(at(image, 756, stillEdge + still.bow - 1)));
    const UmbraGeometry moving = computeUmbraGeometry(0.4, QSizeF(kWidth, kHeight), kNotch, 0.6, UmbraParams());
    EXPECT_NEAR(moving.bow, 56.6, 0.1);
    QImage bowed = renderSheet(0.4, 0.6);
    EXPECT_TRUE(isBlack(at(bowed, 756, stillEdge + moving.bow - 2)));
    EXPECT_TRUE(isClear(at(bowed, 5, stillEdge + 10)));
    EXPECT_TRUE(isClear(at(bowed, 756, stillEdge + moving.bow + 2)));

    // The logo rides 40 points above the lower edge's lowest point: the artwork 48 points high, traced in grey 0.55
    // with a 2-point line, so its ink reaches a point beyond each side of the artwork's box.
    const double orbCentre = stillEdge + still.bow - 40 - 24;
    const double halfWidth = makeOrbLogoPath(48).width / 2;
    const LogoInk ink = logoInk(image, QPointF(756, orbCentre), 45);
    EXPECT_NEAR(ink.top, orbCentre - 25, 0.5);
    EXPECT_NEAR(ink.bottom, orbCentre + 25, 0.5);
    EXPECT_NEAR(ink.left, 756 - halfWidth - 1, 0.5);
    EXPECT_NEAR(ink.right, 756 + halfWidth + 1, 0.5);
    EXPECT_EQ(ink.brightest, 140) << "a 2-point line has pixels fully inside it, at the logo's grey";

    // t = 1: the whole screen, with only the rounded lower corners left clear.
    image = renderSheet(1.0, 0);
    EXPECT_TRUE(rowIs(image, 500, 0, kWidth, true));
    EXPECT_TRUE(isClear(at(image, 0.5, kHeight - 0.5)));
    EXPECT_TRUE(isClear(at(image, kWidth - 0.5, kHeight - 0.5)));
    EXPECT_TRUE(rowIs(image, 900, 0, kWidth, true));
    EXPECT_TRUE(isBlack(at(image, 756, kHeight - 0.5)));
}

// While the sheet is narrower than the screen its right side is one straight edge from the body down into the cap:
// the body ends where the cap does, to the fraction of a pixel, with no one-pixel step where they meet.
TEST_F(UmbraSheetPictures, TheRightSideRunsStraightFromTheBodyIntoTheCap) {
    int checked = 0;
    for (double t = 0.035; t < 0.12; t += 0.0007) {
        UmbraSheet sheet;
        sheet.setSize(QSizeF(kWidth, kHeight));
        sheet.setScreenTopArea(notchedScreen());
        sheet.showHUD = false;
        sheet.jump(t, 0);
        sheet.render();
        const SheetLayers& layers = sheet.layers();
        if (!layers.bulk.visible || !layers.cap.visible || layers.bulk.rect.right() >= kWidth) {
            continue;
        }
        QImage image = blankScreen();
        QPainter painter(&image);
        SheetPainter().paint(painter, layers, QRegion(0, 0, kWidth, kHeight), kScale);
        painter.end();
        // Each row's right edge in pixels: its coverage summed from the middle outwards.
        const auto edge = [&](int y) {
            double covered = 0;
            for (int x = image.width() / 2; x < image.width(); ++x) {
                covered += image.pixelColor(x, y).alphaF();
            }
            return covered;
        };
        // The rows either side of where the body hands over to the cap, while the cap's side is still straight there.
        // The body paints the cap's solid rows too, down to the first row of its smoothed outline.
        const double capTop = kHeight - (layers.cap.center.y() + layers.cap.bounds.height() / 2);
        const int seam = static_cast<int>(std::lround(capTop * kScale)) +
                         static_cast<int>(std::floor((layers.cap.bounds.height() - layers.cap.ink.hi) * kScale));
        const double straight = layers.cap.ink.hi - layers.cap.key.r - layers.cap.key.bowQ;
        if (seam < 4 || straight * kScale < 4) {
            continue;
        }
        SCOPED_TRACE(t);
        for (int y = seam - 3; y <= seam + 2; ++y) {
            ASSERT_NEAR(edge(y), edge(seam - 4), 0.05) << "row " << y << ", the cap from row " << seam;
        }
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

TEST_F(UmbraSheetPictures, SplitAndUnifiedRenderersDrawTheSameSheet) {
    for (const double t : {0.03, 0.1, 0.5, 0.95}) {
        const QImage split = renderSheet(t, 0.3, UmbraRenderer::split);
        const QImage unified = renderSheet(t, 0.3, UmbraRenderer::unified);
        int differing = 0;
        for (int y = 0; y < split.height(); ++y) {
            for (int x = 0; x < split.width(); ++x) {
                const QColor a = split.pixelColor(x, y);
                const QColor b = unified.pixelColor(x, y);
                differing += std::abs(a.alpha() - b.alpha()) > 64 ? 1 : 0;
            }
        }
        // Only edge pixels may differ (the cap is placed on whole pixels).
        EXPECT_LT(differing, split.width() * 2) << t;
    }
}

// Painting only the regions the frames report must leave the same pixels as painting the last frame whole.
TEST_F(UmbraSheetPictures, RepaintingOnlyWhatChangedMatchesAFullRepaint) {
    for (const UmbraRenderer renderer : {UmbraRenderer::split, UmbraRenderer::unified}) {
        UmbraSheet sheet;
        sheet.setSize(QSizeF(kWidth, kHeight));
        sheet.setScreenTopArea(notchedScreen());
        sheet.setRenderer(renderer);
        sheet.motion().sweeping = true;
        sheet.motion().pullDuration = 0.7; // brisk, so the bow and the logo's stretch move too
        SheetPainter incrementalPainter;
        QImage incremental = blankScreen();
        double now = 1.0;
        for (int frame = 1; frame <= 240; ++frame) {
            if (frame == 100) {
                sheet.motion().sweeping = false; // and let go: a fast retract from deep in the screen
                sheet.motion().tTarget = 0;
            }
            now += 1.0 / 60;
            sheet.tick(now);
            const QRegion dirty = sheet.render();
            QPainter painter(&incremental);
            incrementalPainter.paint(painter, sheet.layers(), dirty, kScale);
            painter.end();
            if (frame % 10 != 0) {
                continue;
            }
            QImage full = blankScreen();
            QPainter fullPainter(&full);
            SheetPainter().paint(fullPainter, sheet.layers(), QRegion(0, 0, kWidth, kHeight), kScale);
            fullPainter.end();
            int differing = 0;
            for (int y = 0; y < full.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(incremental.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(full.constScanLine(y));
                for (int x = 0; x < full.width(); ++x) {
                    differing += a[x] != b[x] ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0) << "frame " << frame << " t " << sheet.motion().tRender() << " renderer "
                                    << static_cast<int>(renderer);
            if (differing != 0) {
                incremental.save(QString::fromStdString(screenshotPath("umbra-sheet-incremental-fault.png").string()));
                return;
            }
        }
    }
}

TEST_F(UmbraSheetPictures, TheViewPaintsWhatItsLayersHold) {
    UmbraSheetView view(std::make_unique<testing::ManualFrameClock>());
    view.resize(kWidth, kHeight);
    view.setScreenTopArea(notchedScreen());
    view.setHudSubtitle("sweep");
    view.setSweeping(true);
    view.jumpTo(0.4);
    QImage image = blankScreen();
    view.render(&image);
    ASSERT_TRUE(image.save(QString::fromStdString(screenshotPath("umbra-sheet-view-hud.png").string())));
    const double edge = kHeight - computeUmbraGeometry(0.4, QSizeF(kWidth, kHeight), kNotch, 0, UmbraParams()).edgeY;
    EXPECT_TRUE(rowIs(image, edge - 100, 0, kWidth, true));
    EXPECT_TRUE(rowIs(image, edge + 10, 300, kWidth, false));
    // The HUD's green read-out in the lower left.
    bool green = false;
    for (double x = 24; x < 264 && !green; x += 0.5) {
        for (double y = kHeight - 44; y < kHeight - 24; y += 0.5) {
            const QColor c = at(image, x, y);
            green = green || (c.green() > 120 && c.red() < 120 && c.alpha() > 128);
        }
    }
    EXPECT_TRUE(green);

    // A degenerate size draws nothing at all.
    view.resize(1, 500);
    view.jumpTo(0.6);
    QImage thin(2, 1000, QImage::Format_ARGB32_Premultiplied);
    thin.setDevicePixelRatio(kScale);
    thin.fill(Qt::transparent);
    view.setShowHUD(false);
    view.jumpTo(0.7);
    view.render(&thin);
    bool drawn = false;
    for (int y = 0; y < thin.height(); ++y) {
        drawn = drawn || thin.pixelColor(0, y).alpha() != 0 || thin.pixelColor(1, y).alpha() != 0;
    }
    EXPECT_FALSE(drawn);

    // Absurd tuning draws what it can and never allocates a screen-sized logo or crashes.
    view.resize(kWidth, kHeight);
    view.setOrbHeight(1e9);
    view.setOrbThickness(std::nan(""));
    view.jumpTo(0.9);
    QImage odd = blankScreen();
    view.render(&odd);
    EXPECT_TRUE(rowIs(odd, 100, 0, kWidth, true));
}

} // namespace
} // namespace umbra
