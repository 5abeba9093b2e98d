#include "UmbraKit/umbra/SheetMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace umbra {
namespace {

constexpr double kFrame = 1.0 / 60.0;

TEST(SheetMotion, FrameIntervalIsLimitedToTheRefreshRange) {
    const struct {
        const char* name;
        double previous; // 0 = the first frame
        double now;
        double dt;
    } cases[] = {
        {"first frame after the clock starts", 0, 10, 1.0 / 60},
        {"half-second stall", 10, 10.5, 1.0 / 15},
        {"two refreshes 1 ms apart", 10, 10.001, 1.0 / 240},
        {"a timestamp that goes back", 10, 9, 1.0 / 60},
        {"the same timestamp again", 10, 10, 1.0 / 60},
        {"an ordinary 120 Hz refresh", 10, 10 + 1.0 / 120, 1.0 / 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetMotion m;
        if (c.previous != 0) {
            m.frameInterval(c.previous);
        }
        EXPECT_NEAR(m.frameInterval(c.now), c.dt, 1e-12);
    }
    SheetMotion m;
    m.frameInterval(10);
    m.restartClock();
    EXPECT_NEAR(m.frameInterval(50), 1.0 / 60, 1e-12);
}

TEST(SheetMotion, EasesTowardsTheTargetAndRetractsShallowSheetsFaster) {
    SheetMotion m;
    m.tTarget = 1;
    m.step(kFrame);
    EXPECT_NEAR(m.tRender(), 0.069901, 1e-6); // 1 - e^(-1/60 / 0.23)
    // The step's rate of 4.19 per second, smoothed over 0.037 s: about a third of it shows after one frame.
    EXPECT_NEAR(m.velSmoothed(), 1.52100, 1e-5);

    const struct {
        double from;
        double tau;
    } retracts[] = {{0.1, 0.065 + 0.165 * 0.001}, {0.9, 0.065 + 0.165 * 0.729}, {0.0, 0.065}, {1.0, 0.23}};
    for (const auto& r : retracts) {
        SCOPED_TRACE(r.from);
        SheetMotion back;
        back.jump(r.from);
        back.tTarget = r.from > 0 ? 0 : -1;
        EXPECT_NEAR(back.effectiveTau(), r.tau, 1e-12);
    }
    SheetMotion back;
    back.jump(0.1);
    back.tTarget = 0;
    EXPECT_NEAR(back.effectiveTau(), 0.0652, 0.00005);
    back.jump(0.9);
    back.tTarget = 0;
    EXPECT_NEAR(back.effectiveTau(), 0.185, 0.0005);
    // Holding or advancing uses the normal constant, and a shallow-retract constant above it is capped by it.
    back.tTarget = 0.9;
    EXPECT_DOUBLE_EQ(back.effectiveTau(), 0.23);
    back.tTarget = 0;
    back.shallowRetractTau = 1;
    EXPECT_DOUBLE_EQ(back.effectiveTau(), 0.23);
}

TEST(SheetMotion, SweepRunsATriangleWaveOfPullDurationHalves) {
    SheetMotion m;
    m.sweeping = true;
    m.pullDuration = 2;
    const struct {
        int frames;
        double target;
    } phases[] = {{60, 0.5}, {60, 1.0}, {60, 0.5}, {60, 0.0}, {30, 0.25}};
    for (const auto& p : phases) {
        for (int i = 0; i < p.frames; ++i) {
            m.step(kFrame);
        }
        EXPECT_NEAR(m.tTarget, p.target, 1e-9) << m.sweepPhase();
    }
    // A pull of almost nothing is held to 0.1 s per half.
    SheetMotion fast;
    fast.sweeping = true;
    fast.pullDuration = 0;
    fast.step(0.05);
    EXPECT_NEAR(fast.tTarget, 0.5, 1e-9);
}

TEST(SheetMotion, CancelFadesOutWithACubicEaseAndStaysOut) {
    SheetMotion m;
    m.jump(0.6);
    m.cancelSmoothly(0.22);
    EXPECT_EQ(m.tTarget, 0);
    EXPECT_TRUE(m.fading());
    m.step(0.055); // a = 0.25: ease = 4 a^3
    EXPECT_NEAR(m.overlayOpacity(), 0.9375, 1e-9);
    m.step(0.055);
    EXPECT_NEAR(m.overlayOpacity(), 0.5, 1e-9);
    EXPECT_TRUE(m.fading());
    m.step(0.055); // a = 0.75: ease = 1 - 0.5^3 / 2
    EXPECT_NEAR(m.overlayOpacity(), 0.0625, 1e-9);
    m.step(0.055);
    EXPECT_NEAR(m.overlayOpacity(), 0, 1e-12);
    EXPECT_FALSE(m.fading());
    for (int i = 0; i < 30; ++i) {
        m.step(kFrame);
    }
    EXPECT_EQ(m.overlayOpacity(), 0);
    m.jump(0);
    EXPECT_EQ(m.overlayOpacity(), 1);

    SheetMotion instant;
    instant.cancelSmoothly(0); // held to 1 ms: one frame ends it
    instant.step(kFrame);
    EXPECT_EQ(instant.overlayOpacity(), 0);
    EXPECT_FALSE(instant.fading());
}

TEST(SheetMotion, ReportsIdleOncePerOutingAfterTheSheetWasVisiblyOut) {
    SheetMotion m;
    int reports = 0;
    const auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            reports += m.step(kFrame) ? 1 : 0;
        }
    };
    // A sheet that never got past 1 % never reports.
    m.tTarget = 0.008;
    run(120);
    m.tTarget = 0;
    run(120);
    EXPECT_EQ(reports, 0);
    // Out and back: one report, when both the sheet and its target are under 0.3 %.
    m.tTarget = 0.5;
    run(60);
    m.tTarget = 0;
    run(240);
    EXPECT_EQ(reports, 1);
    // A jump disarms the report: coming in from a jump without a new outing stays quiet.
    m.tTarget = 0.5;
    run(60);
    m.jump(0.009);
    m.tTarget = 0;
    run(240);
    EXPECT_EQ(reports, 1);
    // The next outing reports again, once the target is under 0.3 % too.
    m.tTarget = 0.4;
    run(60);
    m.tTarget = 0.0025;
    run(240);
    EXPECT_EQ(reports, 2);
}

TEST(SheetMotion, ACancelledSheetReportsIdleOnceRetractedEvenIfItNeverGotFarOut) {
    for (const double out : {0.0, 0.005, 0.6}) {
        SheetMotion m;
        m.jump(out);
        m.cancelSmoothly(0.22);
        int reports = 0;
        for (int i = 0; i < 240; ++i) {
            reports += m.step(kFrame) ? 1 : 0;
        }
        EXPECT_EQ(reports, 1) << out;
        EXPECT_LT(m.tRender(), 0.003) << out;
    }
}

TEST(SheetMotion, NotANumberTargetIsTakenAsZero) {
    SheetMotion m;
    m.jump(0.5);
    m.tTarget = std::nan("");
    m.step(kFrame);
    EXPECT_TRUE(std::isfinite(m.tRender()));
    EXPECT_LT(m.tRender(), 0.5);
    m.jump(std::nan(""));
    EXPECT_EQ(m.tRender(), 0);
}

} // namespace
} // namespace umbra
