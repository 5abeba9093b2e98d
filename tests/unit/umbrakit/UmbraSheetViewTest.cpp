#include "UmbraKit/view/UmbraSheetView.h"
#include "UmbraKit/umbra/UmbraGeometry.h"
#include "UmbraKit/umbra/UmbraSheet.h"

#include "fakes/ManualFrameClock.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace umbra {
namespace {

using testing::ManualFrameClock;

// The built-in display of a notched laptop: the notch sits between the two auxiliary top areas.
ScreenTopArea notchedScreen() {
    ScreenTopArea area;
    area.frame = QRectF(0, 0, 1512, 982);
    area.topSafeAreaInset = 32;
    area.auxiliaryTopLeftArea = QRectF(0, 950, 662, 32);
    area.auxiliaryTopRightArea = QRectF(850, 950, 662, 32);
    return area;
}

class UmbraSheetViewTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    ManualFrameClock* clock = nullptr;
    std::unique_ptr<UmbraSheetView> view;

    void SetUp() override {
        auto owned = std::make_unique<ManualFrameClock>();
        clock = owned.get();
        view = std::make_unique<UmbraSheetView>(std::move(owned));
        view->resize(1512, 982);
        view->setScreenTopArea(notchedScreen());
    }
};

TEST_F(UmbraSheetViewTest, FrameClockRunsOnlyWhileShownAndRendering) {
    EXPECT_FALSE(view->frameClockRunning()); // not in a window yet
    view->show();
    EXPECT_TRUE(view->frameClockRunning());
    view->setRenderingActive(false);
    EXPECT_FALSE(view->frameClockRunning());
    view->cancelSmoothly(0.22); // the fade must play
    EXPECT_TRUE(view->renderingActive());
    EXPECT_TRUE(view->frameClockRunning());
    view->hide();
    EXPECT_FALSE(view->frameClockRunning());
    view->show();
    EXPECT_TRUE(view->frameClockRunning());
    EXPECT_EQ(clock->starts(), 3);
}

TEST_F(UmbraSheetViewTest, FirstFrameAfterTheClockStartsCountsAsOneRefresh) {
    view->show();
    view->setTTarget(1);
    clock->frame(500.0); // a clock that has been running for a long time: no previous frame of this run
    EXPECT_NEAR(view->tRender(), 0.0699, 0.0001);
    // Stopping and starting again forgets the previous frame's time: 400 s later is one more refresh, not a stall
    // (which would count 1/15 s and bring the sheet to 0.304).
    view->setRenderingActive(false);
    view->setRenderingActive(true);
    clock->frame(900.0);
    EXPECT_NEAR(view->tRender(), 0.134915, 1e-6);
}

TEST_F(UmbraSheetViewTest, AnUnchangedFrameTouchesNoLayerAndAsksNoPaint) {
    view->show();
    view->jumpTo(0.5);
    clock->frame(1.0);
    const auto writes = view->layerWrites();
    const auto paints = view->paintRequests();
    clock->frames(3, 1.0 / 60);
    EXPECT_EQ(view->layerWrites(), writes);
    EXPECT_EQ(view->paintRequests(), paints);

    view->setTTarget(0.6);
    clock->frame(clock->now() + 1.0 / 60);
    EXPECT_GT(view->layerWrites(), writes);
    EXPECT_EQ(view->paintRequests(), paints + 1);
}

TEST_F(UmbraSheetViewTest, AShapedWindowFollowsTheOutlineAndIsReshapedOnlyWhenItChanges) {
    view->setShowHUD(false);
    view->show();
    view->setShapesWindow(true);
    // Nothing out: one point under the notch, never an empty mask, which would unshape the window.
    EXPECT_EQ(view->windowShape(), QRegion(756, 0, 1, 1));
    EXPECT_EQ(view->mask(), view->windowShape());

    const UmbraParams params;
    for (const double t : {0.1, 0.5, 0.8}) {
        SCOPED_TRACE(t);
        view->jumpTo(t);
        const UmbraGeometry g = computeUmbraGeometry(t, QSizeF(1512, 982), view->notchRect(), 0, params);
        const int depth = static_cast<int>(982 - g.edgeY);
        const int column = static_cast<int>((g.minX + g.maxX) / 2) - 60; // off the logo
        const QRegion& shape = view->windowShape();
        EXPECT_EQ(view->mask(), shape);
        EXPECT_TRUE(shape.contains(QPoint(column, depth / 2))) << "inside the sheet";
        EXPECT_TRUE(shape.contains(QPoint(static_cast<int>(g.minX) + 2, 1))) << "its top left corner";
        EXPECT_FALSE(shape.contains(QPoint(static_cast<int>(g.minX) - 3, depth / 2))) << "beside it";
        EXPECT_FALSE(shape.contains(QPoint(static_cast<int>(g.maxX) + 3, depth / 2))) << "beside it";
        EXPECT_FALSE(shape.contains(QPoint(column, depth + static_cast<int>(params.maxBow) + 3))) << "below it";
    }

    // Frames that change nothing leave the shape alone; one that moves the edge reshapes.
    clock->frame(1.0);
    const auto updates = view->shapeUpdates();
    clock->frames(3, 1.0 / 60);
    EXPECT_EQ(view->shapeUpdates(), updates);
    view->setTTarget(0.9);
    clock->frame(clock->now() + 1.0 / 60);
    EXPECT_EQ(view->shapeUpdates(), updates + 1);

    view->setShapesWindow(false);
    EXPECT_TRUE(view->mask().isEmpty()) << "unshaped again";
}

TEST_F(UmbraSheetViewTest, CancelFadeEndsAtZeroOpacity) {
    view->show();
    view->jumpTo(0.7);
    view->setRenderingActive(false);
    view->cancelSmoothly(0.22);
    clock->frame(10.0); // the first frame counts 1/60 s
    clock->frames(2, (0.11 - 1.0 / 60) / 2);
    EXPECT_NEAR(view->overlayOpacity(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(view->layers().opacity, view->overlayOpacity());
    clock->frames(2, 0.055);
    EXPECT_NEAR(view->overlayOpacity(), 0, 1e-12);
    EXPECT_FALSE(view->fadingOut());
    EXPECT_EQ(view->tTarget(), 0);
}

TEST_F(UmbraSheetViewTest, IdleIsReportedAfterTheFrameOncePerOuting) {
    int idles = 0;
    view->setOnIdle([&] { ++idles; });
    view->show();
    view->setTTarget(0.5);
    clock->frames(60, 1.0 / 60);
    view->setTTarget(0);
    clock->frames(240, 1.0 / 60);
    EXPECT_EQ(idles, 0); // posted, not called inside the frame
    QApplication::processEvents();
    EXPECT_EQ(idles, 1);
    clock->frames(60, 1.0 / 60);
    QApplication::processEvents();
    EXPECT_EQ(idles, 1);

    // A report still queued when the view goes away is dropped.
    view->setTTarget(0.5);
    clock->frames(60, 1.0 / 60);
    view->setTTarget(0);
    clock->frames(240, 1.0 / 60);
    view.reset();
    QApplication::processEvents();
    EXPECT_EQ(idles, 1);
}

TEST(UmbraSheetNotch, ComesFromTheScreensTopInsetAndAuxiliaryAreas) {
    ScreenTopArea offset = notchedScreen();
    offset.frame.moveLeft(-1512); // a built-in screen left of the main one: positions are relative to its frame
    offset.auxiliaryTopLeftArea->moveLeft(-1512);
    offset.auxiliaryTopRightArea->moveLeft(-1512 + 850);
    ScreenTopArea unknownAreas = notchedScreen();
    unknownAreas.auxiliaryTopRightArea.reset();
    ScreenTopArea flat = notchedScreen();
    flat.topSafeAreaInset = 0;
    ScreenTopArea crossed = notchedScreen();
    crossed.auxiliaryTopRightArea->moveLeft(600);

    const struct {
        const char* name;
        std::optional<ScreenTopArea> screen;
        std::optional<QRectF> notch;
    } cases[] = {
        {"notched built-in display", notchedScreen(), QRectF(662, 950, 188, 32)},
        {"display left of the main one", offset, QRectF(662, 950, 188, 32)},
        {"auxiliary areas unknown", unknownAreas, QRectF(656, 950, 200, 32)},
        {"no top inset", flat, std::nullopt},
        {"no screen", std::nullopt, std::nullopt},
        {"areas that overlap give an empty notch", crossed, QRectF(662, 950, 0, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UmbraSheet sheet;
        sheet.setSize(QSizeF(1512, 982));
        sheet.setScreenTopArea(c.screen);
        EXPECT_EQ(sheet.notchRect(), c.notch);
    }
}

TEST(UmbraSheetRender, SplitRepaintsOnlyTheMovingEdgeAndUnifiedTheWholeView) {
    for (const UmbraRenderer renderer : {UmbraRenderer::split, UmbraRenderer::unified}) {
        UmbraSheet sheet;
        sheet.setSize(QSizeF(1512, 982));
        sheet.setScreenTopArea(notchedScreen());
        sheet.showHUD = false;
        sheet.setRenderer(renderer);
        sheet.jump(0.5);
        sheet.render();
        sheet.jump(0.51, 0.3);
        const QRegion dirty = sheet.render();
        long long area = 0;
        for (const QRect& r : dirty) {
            area += static_cast<long long>(r.width()) * r.height();
        }
        const double share = static_cast<double>(area) / (1512.0 * 982.0);
        if (renderer == UmbraRenderer::split) {
            EXPECT_LT(share, 0.2);
            EXPECT_GT(share, 0.05); // the cap's band and the logo
        } else {
            EXPECT_GT(share, 0.5);
        }
    }
}

// With the sheet's own gain of 0.04: a fast close stretches the logo at most 10 % either way.
TEST(UmbraSheetRender, LogoStretchIsHeldToTenPercent) {
    const struct {
        double velocity, scaleX, scaleY;
    } cases[] = {{5, 1 / 0.9, 0.9},   {-5, 1 / 1.1, 1.1},   {0, 1, 1},
                 {1, 1 / 0.96, 0.96}, {-2, 1 / 1.08, 1.08}, {std::nan(""), 1, 1}};
    const double gain = UmbraSheet().orbStretchGain;
    for (const auto& c : cases) {
        const QPointF s = orbLogoScale(c.velocity, gain);
        EXPECT_DOUBLE_EQ(s.x(), c.scaleX) << c.velocity;
        EXPECT_DOUBLE_EQ(s.y(), c.scaleY) << c.velocity;
    }
}

// The logo's defaults: 48 points high, a 2-point grey (0.55) outline, 40 points above the sheet's lowest point, and
// squashed by 4 % per unit of velocity.
TEST(UmbraSheetRender, TheLogoRidesAboveTheLowerEdgeWithItsDefaults) {
    UmbraSheet sheet;
    sheet.setSize(QSizeF(1512, 982));
    sheet.setScreenTopArea(notchedScreen());
    sheet.jump(0.5, 1.0);
    sheet.render();
    const SheetLayers& l = sheet.layers();
    const UmbraGeometry g = computeUmbraGeometry(0.5, QSizeF(1512, 982), QRectF(662, 950, 188, 32), 1.0, UmbraParams());
    ASSERT_TRUE(l.orb.visible);
    EXPECT_DOUBLE_EQ(l.orb.bounds.height(), 48);
    EXPECT_DOUBLE_EQ(l.orb.position.x(), 756);
    EXPECT_DOUBLE_EQ(l.orb.position.y(), g.edgeY - g.bow + 40 + 24);
    EXPECT_DOUBLE_EQ(l.orb.scaleY, 0.96);
    EXPECT_DOUBLE_EQ(l.orb.scaleX, 1 / 0.96);
    EXPECT_DOUBLE_EQ(l.orbThickness, 2);
    EXPECT_EQ(l.orbColor.red(), 140);
    EXPECT_EQ(l.orbColor.red(), l.orbColor.blue());
    EXPECT_EQ(l.orbColor.alpha(), 255);
}

TEST(UmbraSheetRender, ADegenerateViewDrawsNothing) {
    UmbraSheet sheet;
    sheet.setSize(QSizeF(1, 500));
    sheet.jump(0.6, 0.5);
    sheet.render();
    const SheetLayers& l = sheet.layers();
    EXPECT_FALSE(l.bulk.visible);
    EXPECT_FALSE(l.cap.visible);
    EXPECT_FALSE(l.orb.visible);
    EXPECT_FALSE(l.shape.visible);
}

} // namespace
} // namespace umbra
