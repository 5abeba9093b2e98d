#include "Tavrin/overlay/UmbraOverlay.h"
#include "fakes/VirtualTime.h"
#include "unit/tavrin/OverlayFakes.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::builtInScreen;
using testing::externalScreen;
using testing::FakeOverlaySurface;
using testing::FakeScreens;
using testing::VirtualTime;

struct UmbraOverlayTest : ::testing::Test {
    VirtualTime time;
    FakeScreens screens;
    FakeOverlaySurface* surface = nullptr;
    std::unique_ptr<UmbraOverlay> overlay;
    int stalls = 0;

    void SetUp() override { make(true); }
    void make(bool withSurface) {
        screens.list = {builtInScreen()};
        auto s = withSurface ? std::make_unique<FakeOverlaySurface>() : nullptr;
        surface = s.get();
        overlay = std::make_unique<UmbraOverlay>(UmbraOverlay::Dependencies{time, time, &screens, std::move(s)});
        overlay->setOnStalled([this] { ++stalls; });
    }
    // Progress at 30 Hz for the given time.
    void feed(std::chrono::microseconds span) {
        for (auto t = 0us; t < span; t += 33'333us) {
            overlay->noteProgress(0.5);
            time.advance(33'333us);
        }
    }
};

TEST_F(UmbraOverlayTest, WatchdogTicksAtAThirdOfTheStaleIntervalAtMostHalfASecond) {
    for (const auto& [interval, period] : {std::pair{1.5, 500'000us}, {0.6, 200'000us}, {3.0, 500'000us}}) {
        overlay->setStaleInterval(interval);
        overlay->restartStaleWatchdog();
        EXPECT_EQ(time.nextDue(), period) << interval;
        overlay->stopStaleWatchdog();
        EXPECT_EQ(time.pendingTimers(), 0u);
    }
}

TEST_F(UmbraOverlayTest, SteadyProgressNeverStallsAndAGapStallsAtTheFirstTickPastTheInterval) {
    overlay->present();
    overlay->restartStaleWatchdog();
    feed(10s);
    EXPECT_EQ(stalls, 0);
    EXPECT_TRUE(overlay->staleWatchdogRunning());

    // Silence from now: 1.5 s is still accepted, the tick after it is not.
    const auto last = time.uptime();
    overlay->noteProgress(0.6);
    time.advance(1500ms);
    EXPECT_EQ(stalls, 0);
    time.advance(500ms);
    EXPECT_EQ(stalls, 1);
    EXPECT_LE(time.uptime() - last, 2s);
    EXPECT_FALSE(overlay->staleWatchdogRunning());
    ASSERT_EQ(surface->fades, std::vector<double>{0.22}); // the window was showing: the sheet fades
    time.advance(10s);
    EXPECT_EQ(stalls, 1); // reported once
}

TEST_F(UmbraOverlayTest, SilenceOfExactlyTheIntervalIsAcceptedAndTheNextTickStalls) {
    overlay->restartStaleWatchdog();
    time.advance(1500ms); // ticks at 0.5, 1.0 and 1.5 s: 1.5 s of silence is not more than the interval
    EXPECT_EQ(stalls, 0);
    EXPECT_TRUE(overlay->staleWatchdogRunning());
    time.advance(499ms); // no tick in between
    EXPECT_EQ(stalls, 0);
    time.advance(1ms);
    EXPECT_EQ(stalls, 1);
}

// The default interval is 1.5 s to the hundredth: ticks at 0.5 s steps see the last progress 1.45 or 1.55 s back.
TEST_F(UmbraOverlayTest, TheDefaultIntervalAcceptsJustUnderASecondAndAHalfOfSilenceAndNoMore) {
    for (const auto& [progressAt, stallsAt] : {std::pair{450ms, 2000ms}, {550ms, 2500ms}}) {
        make(true);
        stalls = 0;
        overlay->restartStaleWatchdog();
        time.advance(progressAt);
        overlay->noteProgress(0.4);
        time.advance(stallsAt - progressAt - 1ms);
        EXPECT_EQ(stalls, 0) << "progress " << progressAt.count() << " ms in";
        time.advance(1ms);
        EXPECT_EQ(stalls, 1) << "progress " << progressAt.count() << " ms in";
    }
}

TEST_F(UmbraOverlayTest, AStallWhileHiddenReportsWithoutAFadeAndWorksWithoutASurface) {
    overlay->restartStaleWatchdog();
    time.advance(2s);
    EXPECT_EQ(stalls, 1);
    EXPECT_TRUE(surface->fades.empty());

    // Presented with no built-in screen to show on: the sheet is not in sight, so it does not fade either.
    make(true);
    screens.list = {externalScreen()};
    overlay->present();
    overlay->restartStaleWatchdog();
    time.advance(2s);
    EXPECT_EQ(stalls, 2);
    EXPECT_TRUE(surface->fades.empty());

    make(false);
    overlay->present(); // nothing to show, nothing breaks
    overlay->restartStaleWatchdog();
    time.advance(2s);
    EXPECT_EQ(stalls, 3);
    EXPECT_FALSE(overlay->windowVisible());
}

TEST_F(UmbraOverlayTest, PresentingPutsTheWindowOnTheBuiltInScreenWhereverItIsListed) {
    struct Row {
        const char* name;
        std::vector<ScreenInfo> list;
        bool window;
        ScreenRect frame;
    };
    const Row rows[] = {
        {"built-in alone", {builtInScreen()}, true, {0, 0, 1512, 982}},
        {"external first", {externalScreen(), builtInScreen(1920)}, true, {1920, 0, 1512, 982}},
        {"no built-in", {externalScreen()}, false, {}},
        {"no screens", {}, false, {}},
        {"degenerate built-in", {builtInScreen(0, 0, 500)}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(true);
        screens.list = row.list;
        overlay->present();
        EXPECT_EQ(surface->window, row.window);
        EXPECT_EQ(surface->visible, row.window);
        EXPECT_EQ(surface->frame, row.frame);
        EXPECT_EQ(surface->jumps, std::vector<double>{0}); // the view is reset either way
        EXPECT_TRUE(surface->rendering);
    }
}

TEST_F(UmbraOverlayTest, TheWindowIsMadeOnceAndFollowsTheBuiltInScreen) {
    overlay->present();
    ASSERT_EQ(surface->createdOn.size(), 1u);

    // A resolution change while showing resizes at once and redraws.
    screens.change({builtInScreen(0, 1800, 1169)});
    EXPECT_EQ(surface->frame, (ScreenRect{0, 0, 1800, 1169}));
    EXPECT_EQ(surface->redisplays, 1);

    // Hidden (idle report): a change waits for the next preparation.
    surface->idle();
    EXPECT_FALSE(surface->visible);
    EXPECT_FALSE(surface->rendering);
    screens.change({builtInScreen()});
    EXPECT_EQ(surface->frame, (ScreenRect{0, 0, 1800, 1169}));
    overlay->present();
    EXPECT_EQ(surface->createdOn.size(), 1u);
    EXPECT_EQ(surface->frame, (ScreenRect{0, 0, 1512, 982}));
    EXPECT_EQ(surface->redisplays, 1);
    EXPECT_FALSE(surface->shaped) << "a composited display shows the clear parts as clear";

    // Asked again at each outing: with the compositing manager gone the window is shaped to the sheet, and back.
    screens.translucent = false;
    overlay->present();
    EXPECT_TRUE(surface->shaped);
    screens.translucent = true;
    overlay->present();
    EXPECT_FALSE(surface->shaped);
}

TEST_F(UmbraOverlayTest, IdleReportStopsTheWatchdogAndRenderingAndHidesTheWindow) {
    overlay->present();
    overlay->restartStaleWatchdog();
    surface->idle();
    EXPECT_FALSE(overlay->staleWatchdogRunning());
    EXPECT_FALSE(surface->rendering);
    EXPECT_FALSE(surface->visible);
    EXPECT_EQ(surface->orderOuts, 1);
    time.advance(5s);
    EXPECT_EQ(stalls, 0);
}

TEST_F(UmbraOverlayTest, ProgressSetsTheTargetAndCountsAsLife) {
    overlay->restartStaleWatchdog();
    for (int i = 0; i < 8; ++i) {
        time.advance(1s);
        overlay->noteProgress(0.1 * i);
    }
    EXPECT_EQ(stalls, 0);
    EXPECT_DOUBLE_EQ(surface->targetValue, 0.7);
    EXPECT_EQ(overlay->lastProgressAt(), time.uptime());
}

TEST_F(UmbraOverlayTest, ASheetFadesOncePerPresentationAndProgressDoesNotPullAFadingSheetBack) {
    overlay->cancelSmoothly(); // nothing presented: nothing to fade
    EXPECT_TRUE(surface->fades.empty());
    overlay->present();
    overlay->noteProgress(0.5);
    overlay->cancelSmoothly();
    overlay->cancelSmoothly(); // a second fade would start again from full opacity
    EXPECT_EQ(surface->fades, std::vector<double>{0.22});
    overlay->noteProgress(0.6); // the rest of the close still reports, and counts as life
    EXPECT_EQ(surface->targetValue, 0);
    EXPECT_EQ(overlay->lastProgressAt(), time.uptime());

    overlay->present(); // the next gesture
    overlay->noteProgress(0.2);
    EXPECT_DOUBLE_EQ(surface->targetValue, 0.2);
    overlay->cancelSmoothly();
    EXPECT_EQ(surface->fades.size(), 2u);
}

} // namespace
} // namespace tavrin
