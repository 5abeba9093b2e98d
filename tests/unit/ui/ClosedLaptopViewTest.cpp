#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <QApplication>
#include <QImage>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct ClosedLaptopViewTest : ::testing::Test {
    int argc = 1;
    char name[24] = "tavrin_ui_unit_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

TEST_F(ClosedLaptopViewTest, BreathesAndBlinksThereAndBackForeverAndRestsStill) {
    ClosedLaptopView view;
    EXPECT_EQ(view.size(), QSize(210, 70));
    EXPECT_DOUBLE_EQ(view.glowOpacity(), 0.55);
    EXPECT_DOUBLE_EQ(view.dotOpacity(), 1.0);
    EXPECT_EQ(view.animation("breathe"), nullptr);

    view.setAnimating(true);
    QVariantAnimation* breathe = view.animation("breathe");
    QVariantAnimation* blink = view.animation("blink");
    ASSERT_NE(breathe, nullptr);
    ASSERT_NE(blink, nullptr);
    for (QVariantAnimation* a : {breathe, blink}) {
        EXPECT_EQ(a->duration(), 2800) << "1.4 s each way";
        EXPECT_EQ(a->loopCount(), -1);
        EXPECT_EQ(a->state(), QAbstractAnimation::Running);
    }
    // Driven by hand through one round: from, to at half way, back to from.
    const struct {
        int ms;
        double glow, dot;
    } points[] = {{0, 0.35, 0.45}, {700, 0.625, 0.725}, {1400, 0.9, 1.0}, {2100, 0.625, 0.725}};
    for (const auto& p : points) {
        breathe->setCurrentTime(p.ms);
        blink->setCurrentTime(p.ms);
        EXPECT_NEAR(view.glowOpacity(), p.glow, 1e-9) << p.ms;
        EXPECT_NEAR(view.dotOpacity(), p.dot, 1e-9) << p.ms;
    }

    // Started again, the old animations are removed first: still one of each.
    view.setAnimating(true);
    EXPECT_EQ(view.findChildren<QVariantAnimation*>().size(), 2);

    view.setAnimating(false);
    EXPECT_EQ(view.animation("breathe"), nullptr);
    EXPECT_EQ(view.animation("blink"), nullptr);
    EXPECT_TRUE(view.findChildren<QVariantAnimation*>().isEmpty());
    EXPECT_DOUBLE_EQ(view.glowOpacity(), 0.55);
    EXPECT_DOUBLE_EQ(view.dotOpacity(), 1.0);
}

TEST_F(ClosedLaptopViewTest, TheScreenDarkStepAnimatesItWhileSeenUnlessMotionIsReduced) {
    testing::TempDir resources{"tavrin-no-clips"};
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "motion");
        OnboardingWindowController wc(OnboardingWindowController::Mode::review,
                                      {.steps = {.tuning = nullptr,
                                                 .resourcesDirectory = resources.path(),
                                                 .reduceMotion = [reduce] { return reduce; }},
                                       .preferences = preferences,
                                       .scheduler = time,
                                       .announce = {}},
                                      [] {});
        wc.showWindow();
        OnboardingContainerViewController& c = *wc.container();
        c.jumpTo(OnboardingStep::screenDark);
        // Not a QObject type of its own: found by its class, not by qobject_cast.
        ClosedLaptopView* laptop = nullptr;
        for (QWidget* w : c.currentChild()->findChildren<QWidget*>()) {
            laptop = laptop != nullptr ? laptop : dynamic_cast<ClosedLaptopView*>(w);
        }
        ASSERT_NE(laptop, nullptr);
        EXPECT_EQ(laptop->animation("breathe") != nullptr, !reduce);
        EXPECT_EQ(laptop->animation("blink") != nullptr, !reduce);
        if (reduce) {
            EXPECT_DOUBLE_EQ(laptop->glowOpacity(), 0.55);
            EXPECT_DOUBLE_EQ(laptop->dotOpacity(), 1.0);
        }
        // Left, it stops and rests still; back, it starts again.
        c.jumpTo(OnboardingStep::finale);
        EXPECT_EQ(laptop->animation("breathe"), nullptr);
        EXPECT_DOUBLE_EQ(laptop->glowOpacity(), 0.55);
        EXPECT_DOUBLE_EQ(laptop->dotOpacity(), 1.0);
        c.jumpTo(OnboardingStep::screenDark);
        EXPECT_EQ(laptop->animation("breathe") != nullptr, !reduce);
    }
}

// The glow reaches 10 below the laptop's box, fading out: the page's picture shows it past the box's bottom edge,
// with no hard line where the box ends.
TEST_F(ClosedLaptopViewTest, TheGlowReachesPastTheViewsBottomEdge) {
    testing::TempDir resources{"tavrin-no-clips"};
    testing::MemoryPreferences preferences;
    testing::VirtualTime time;
    OnboardingWindowController wc(
        OnboardingWindowController::Mode::review,
        {.steps = {.tuning = nullptr, .resourcesDirectory = resources.path(), .reduceMotion = [] { return true; }},
         .preferences = preferences,
         .scheduler = time,
         .announce = {}},
        [] {});
    wc.showWindow();
    wc.container()->jumpTo(OnboardingStep::screenDark);
    QApplication::processEvents();
    ClosedLaptopView* laptop = nullptr;
    for (QWidget* w : wc.container()->currentChild()->findChildren<QWidget*>()) {
        laptop = laptop != nullptr ? laptop : dynamic_cast<ClosedLaptopView*>(w);
    }
    ASSERT_NE(laptop, nullptr);
    const QImage picture = wc.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = laptop->mapTo(wc.window(), QPoint(0, 0)) * picture.devicePixelRatio();
    const int centreX = origin.x() + laptop->width() / 2 * static_cast<int>(picture.devicePixelRatio());
    // How much bluer than the page a row is under the laptop's middle.
    const QColor page = picture.pixelColor(origin.x() + 2, origin.y() + laptop->height() + 20);
    const auto glow = [&](int rowBelowBottom) {
        const QColor c = picture.pixelColor(centreX, origin.y() + laptop->height() + rowBelowBottom);
        return c.blue() - page.blue();
    };
    EXPECT_GT(glow(0), 8) << "the glow under the laptop's bottom edge";
    EXPECT_GT(glow(3), 4) << "cut off at the box's edge";
    EXPECT_LE(std::abs(glow(0) - glow(-1)), 4) << "a hard line at the box's edge";
    EXPECT_LE(glow(11), 1) << "it ends 10 below";
}

} // namespace
} // namespace tavrin
