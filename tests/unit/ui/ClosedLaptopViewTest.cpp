#include "Tavrin/onboarding/ClosedLaptopView.h"
#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <QApplication>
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

} // namespace
} // namespace tavrin
