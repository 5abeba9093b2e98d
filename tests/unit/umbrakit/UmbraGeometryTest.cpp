#include "UmbraKit/umbra/UmbraGeometry.h"
#include "UmbraKit/umbra/UmbraSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace umbra {
namespace {

// The built-in display of a 14-inch notched laptop, in points, with its camera housing.
const QSizeF kScreen(1512, 982);
const QRectF kNotch(662, 950, 188, 32);

struct GeometryCase {
    const char* name;
    double t;
    std::optional<QRectF> notch;
    double velocity;
    double minX, maxX, edgeY, bow, cornerRadius;
};

TEST(UmbraGeometry, FollowsThePhasesOfTheClose) {
    const std::vector<GeometryCase> cases = {
        // Filling grows out of the notch's centre: a = 0.5, easeOut 0.875 of the half-width 94 and the depth 32.
        {"half way into the notch", 0.015, kNotch, 0, 756 - 82.25, 756 + 82.25, 982 - 28, 0, 14},
        {"notch exactly filled at t = 0.03", 0.03, kNotch, 0, 662, 850, 950, 0, 16},
        // Widening eases out from the notch's half-width to the screen's: b = 0.25 and 0.5 give 0.578125 and 0.875
        // of the 662 points between them.
        {"a quarter into the widening", 0.0525, kNotch, 0, 756 - 476.71875, 756 + 476.71875, 950, 0, 16},
        {"half way through the widening", 0.075, kNotch, 0, 756 - 673.25, 756 + 673.25, 950, 0, 16},
        {"full width at the split", 0.12, kNotch, 0, 0, 1512, 950, 0, 16},
        {"whole screen at t = 1", 1.0, kNotch, 0, 0, 1512, 0, 22, 28},
        {"fast close bows to the limit", 1.0, kNotch, 1.0, 0, 1512, 0, 80, 28},
        {"negative velocity bows the same", 1.0, kNotch, -1.0, 0, 1512, 0, 80, 28},
        // Without a notch the band starts 180 points wide; a = 0.25 gives 0.578125 of its 40 points.
        {"band around the centre without a notch", 0.0075, std::nullopt, 0, 756 - 90, 756 + 90, 982 - 23.125, 0,
         11.5625},
        // u = 0.5: 0.875 of the 950 points below the notch, and half the bow.
        {"half way down", 0.56, kNotch, 0, 0, 1512, 982 - (32 + 831.25), 11, 28},
    };
    const UmbraParams params;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UmbraGeometry g = computeUmbraGeometry(c.t, kScreen, c.notch, c.velocity, params);
        EXPECT_TRUE(g.visible);
        EXPECT_NEAR(g.minX, c.minX, 1e-9);
        EXPECT_NEAR(g.maxX, c.maxX, 1e-9);
        EXPECT_NEAR(g.edgeY, c.edgeY, 1e-9);
        EXPECT_NEAR(g.bow, c.bow, 1e-9);
        EXPECT_NEAR(g.cornerRadius, c.cornerRadius, 1e-9);
        EXPECT_DOUBLE_EQ(g.topBand, c.notch ? 32 : 40);
        EXPECT_DOUBLE_EQ(g.height, 982);
    }
}

// A band narrower than 12 points still starts 12 wide and narrows to its own width as it fills.
TEST(UmbraGeometry, ANarrowBandWithoutANotchStartsSixPointsEitherSide) {
    UmbraParams params;
    params.notchHalfWidthFallback = 3;
    const UmbraGeometry g = computeUmbraGeometry(0.003, kScreen, std::nullopt, 0, params); // a = 0.1: ease 0.271
    ASSERT_TRUE(g.visible);
    EXPECT_NEAR(g.maxX - g.minX, 2 * (6 - 0.271 * 3), 1e-9);
}

TEST(UmbraGeometry, DrawsNothingForNoProgressOrADegenerateView) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double t;
        QSizeF size;
    } cases[] = {{0, kScreen},          {0.001, kScreen},      {-1, kScreen},       {nan, kScreen},
                 {0.5, QSizeF(1, 500)}, {0.5, QSizeF(500, 1)}, {0.5, QSizeF(0, 0)}, {0.5, QSizeF(nan, 500)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.size.width() << "x" << c.size.height());
        EXPECT_FALSE(computeUmbraGeometry(c.t, c.size, kNotch, 0, UmbraParams()).visible);
        EXPECT_TRUE(makeUmbraPath(c.t, c.size, kNotch, 0, UmbraParams()).isEmpty());
        EXPECT_FALSE(orbLogoCenter(c.t, c.size, kNotch, 0, 48, 40, UmbraParams()));
        EXPECT_FALSE(
            makeUmbraSplit(computeUmbraGeometry(c.t, c.size, kNotch, 0, UmbraParams()), c.size.width(), UmbraParams()));
    }
}

TEST(UmbraGeometry, OutlineRunsBeyondTheViewEdgesItTouches) {
    const QPainterPath full = makeUmbraPath(0.5, kScreen, kNotch, 0, UmbraParams());
    ASSERT_FALSE(full.isEmpty());
    EXPECT_EQ(full.elementAt(0).x, -2);
    EXPECT_EQ(full.elementAt(0).y, 982);
    EXPECT_EQ(full.elementAt(1).x, 1514);
    EXPECT_DOUBLE_EQ(full.boundingRect().left(), -2);
    EXPECT_DOUBLE_EQ(full.boundingRect().right(), 1514);
    // The bowed lower edge's midpoint lies bow below edgeY.
    const UmbraGeometry g = computeUmbraGeometry(0.5, kScreen, kNotch, 0, UmbraParams());
    EXPECT_NEAR(full.boundingRect().top(), g.edgeY - g.bow, 1e-9);

    // Inside the notch the outline keeps to the sheet's own edges.
    const QPainterPath notch = makeUmbraPath(0.03, kScreen, kNotch, 0, UmbraParams());
    EXPECT_DOUBLE_EQ(notch.boundingRect().left(), 662);
    EXPECT_DOUBLE_EQ(notch.boundingRect().right(), 850);
    EXPECT_DOUBLE_EQ(notch.boundingRect().top(), 950);
}

TEST(UmbraGeometry, LogoFitsOnlyBelowTheTopBand) {
    const UmbraParams params;
    // Just past the split the sheet is barely below the notch: a 48-point logo 40 points up would reach into it.
    EXPECT_FALSE(orbLogoCenter(0.13, kScreen, kNotch, 0, 48, 40, params));
    // It first fits once edgeY - bow + 88 <= 950, with the sheet about 120 points tall.
    double firstFit = -1;
    for (double t = 0.12; t <= 1.0; t += 0.0001) {
        if (orbLogoCenter(t, kScreen, kNotch, 0, 48, 40, params)) {
            firstFit = t;
            break;
        }
    }
    ASSERT_GT(firstFit, 0);
    const UmbraGeometry g = computeUmbraGeometry(firstFit, kScreen, kNotch, 0, params);
    EXPECT_LE(g.edgeY - g.bow + 88, 950);
    EXPECT_NEAR(982 - g.edgeY, 120, 1.0);
    const auto center = orbLogoCenter(firstFit, kScreen, kNotch, 0, 48, 40, params);
    EXPECT_DOUBLE_EQ(center->x(), 756);
    EXPECT_DOUBLE_EQ(center->y(), g.edgeY - g.bow + 40 + 24);
}

TEST(UmbraSplit, RoundsTheBowToQuarterPoints) {
    const struct {
        double bow, quarter;
    } cases[] = {{13.37, 13.25}, {13.40, 13.5}, {13.375, 13.5}, {-13.375, -13.5}, {0, 0}, {80, 80}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(quarterRound(c.bow), c.quarter) << c.bow;
    }
}

TEST(UmbraSplit, BodyAndCapCoverTheSheetWithOneOverlap) {
    const UmbraParams params;
    const UmbraGeometry g = computeUmbraGeometry(0.6, kScreen, kNotch, 0.02, params);
    const auto split = makeUmbraSplit(g, kScreen.width(), params);
    ASSERT_TRUE(split);
    const double e = g.edgeY;
    const double k = g.cornerRadius;
    EXPECT_EQ(split->body, QRectF(-2, e + k - 1, 1516, 982 - (e + k) + 1));
    EXPECT_EQ(split->capSize, QSizeF(1512, 108));
    // The cap's y = maxBow line lies on edgeY.
    EXPECT_DOUBLE_EQ(split->capCenter.y() - 54 + 80, e);
    EXPECT_DOUBLE_EQ(split->capCenter.x(), 756);
    EXPECT_EQ(split->key, (CapKey{1512, 28, quarterRound(g.bow)}));

    const QPainterPath cap = makeCapOutline(split->key, params);
    EXPECT_DOUBLE_EQ(cap.boundingRect().top(), 80 - split->key.bowQ);
    EXPECT_DOUBLE_EQ(cap.boundingRect().bottom(), 108);
    EXPECT_DOUBLE_EQ(cap.boundingRect().width(), 1512);
}

} // namespace
} // namespace umbra
