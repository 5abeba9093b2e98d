#include "UmbraKit/umbra/PathData.h"
#include "UmbraKit/umbra/OrbLogo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace umbra {
namespace {

struct El {
    QPainterPath::ElementType type;
    double x, y;
};

std::vector<El> elements(const QPainterPath& path) {
    std::vector<El> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        out.push_back({e.type, e.x, e.y});
    }
    return out;
}

constexpr auto kMove = QPainterPath::MoveToElement;
constexpr auto kLine = QPainterPath::LineToElement;
constexpr auto kCurve = QPainterPath::CurveToElement;
constexpr auto kData = QPainterPath::CurveToDataElement;

TEST(PathData, ReadsTheCommandsOfTracedArtwork) {
    const struct {
        const char* text;
        std::vector<El> expected;
    } cases[] = {
        // A close is a line back to the subpath's start.
        {"M10 20 L30 40 Z", {{kMove, 10, 20}, {kLine, 30, 40}, {kLine, 10, 20}}},
        {"m10 20 30 40", {{kMove, 10, 20}, {kLine, 40, 60}}},
        {"M0 0 h10 v10 h-10 z", {{kMove, 0, 0}, {kLine, 10, 0}, {kLine, 10, 10}, {kLine, 0, 10}, {kLine, 0, 0}}},
        {"M0,0 C1,2,3,4,5,6 7,8,9,10,11,12",
         {{kMove, 0, 0},
          {kCurve, 1, 2},
          {kData, 3, 4},
          {kData, 5, 6},
          {kCurve, 7, 8},
          {kData, 9, 10},
          {kData, 11, 12}}},
        {"M5 5 c1 1 2 2 3 3 1 0 2 0 3 0",
         {{kMove, 5, 5}, {kCurve, 6, 6}, {kData, 7, 7}, {kData, 8, 8}, {kCurve, 9, 8}, {kData, 10, 8}, {kData, 11, 8}}},
        {"M1-2", {{kMove, 1, -2}}},
        {"M+1.5 .5", {{kMove, 1.5, 0.5}}},
        {"M1.5.5 2", {{kMove, 1.5, 2}}}, // one run of digits and dots, converted as far as it goes
        {"M0 0 Q1 1 2 2 L5 5", {{kMove, 0, 0}, {kLine, 5, 5}}},
        {"M0 0 S1 1 2 2 T3 3 A1 1 0 0 1 4 4 L5 5", {{kMove, 0, 0}, {kLine, 5, 5}}},
        // After a close, relative moves and lines continue from the subpath's start.
        {"M10 10 l5 0 z m1 1 l1 0",
         {{kMove, 10, 10}, {kLine, 15, 10}, {kLine, 10, 10}, {kMove, 11, 11}, {kLine, 12, 11}}},
        {"M10 10 l5 0 z l0 5", {{kMove, 10, 10}, {kLine, 15, 10}, {kLine, 10, 10}, {kMove, 10, 10}, {kLine, 10, 15}}},
        {"", {}},
        {"   ,, ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = elements(parsePathData(c.text));
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.expected[i].type) << i;
            EXPECT_DOUBLE_EQ(got[i].x, c.expected[i].x) << i;
            EXPECT_DOUBLE_EQ(got[i].y, c.expected[i].y) << i;
        }
    }
}

TEST(PathData, TextOutsideTheGrammarEndsParsingWithoutLosingWhatCameBefore) {
    const struct {
        const char* text;
        int elements;
    } cases[] = {
        {"M0 0 L1 1 X 2 2 L3 3", 2}, // an unknown letter
        {"M0 0 L1e5 1", 1},          // exponent notation: "1" then "e" stops; the pair is incomplete
        {"M0 0 L1 1 #", 2},
        {"M0 0 L1 1 \xff\xfe", 2}, // bytes that are no text at all
        {"M0 0 C1 2 3", 1},        // a curve cut short draws nothing
        {"M", 0},
        {"L4 4", 2}, // no move first: drawing starts at the origin
        {". . - +", 0},
        {"M. 5 L-.5 1", 2}, // "." converts to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePathData(c.text).elementCount(), c.elements);
    }
    // A long run of digits and a huge number still parse to something finite or end cleanly.
    const std::string huge = "M" + std::string(400, '9') + " 1";
    EXPECT_EQ(parsePathData(huge).elementCount(), 1);
}

TEST(OrbLogo, NormalisesTheShippedArtworkToTheRequestedHeight) {
    EXPECT_TRUE(orbLogoArtwork().starts_with("M6011 10719 c"));
    for (const double height : {48.0, 16.0, 300.0}) {
        SCOPED_TRACE(height);
        const OrbLogoPath logo = makeOrbLogoPath(height);
        EXPECT_DOUBLE_EQ(logo.height, height);
        // The artwork is a round orb: as wide as it is tall.
        EXPECT_NEAR(logo.width, height, height * 0.001);
        const QRectF box = logo.path.boundingRect();
        EXPECT_NEAR(box.left(), 0, 1e-9);
        EXPECT_NEAR(box.top(), 0, 1e-9);
        EXPECT_NEAR(box.width(), logo.width, 1e-9);
        EXPECT_NEAR(box.height(), height, 1e-9);
    }
    // Three closed subpaths: the ring, the crescent and the glint.
    const QPainterPath path = makeOrbLogoPath(48).path;
    int moves = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        moves += path.elementAt(i).isMoveTo() ? 1 : 0;
    }
    EXPECT_EQ(moves, 3);
}

TEST(OrbLogo, FirstTransformPutsTheArtworkAtTheOrigin) {
    // A flat outline cannot be normalised and comes back as the tracing-units transform left it, so it shows that
    // transform alone: this line is the top edge of the artwork's box, and lands on the origin, a tenth as long.
    const OrbLogoPath flat = makeOrbLogoPath("M1632.10858 10718.73896 L2632.10858 10718.73896", 48);
    EXPECT_DOUBLE_EQ(flat.width, 48);
    EXPECT_DOUBLE_EQ(flat.height, 48);
    ASSERT_EQ(flat.path.elementCount(), 2);
    EXPECT_NEAR(flat.path.elementAt(0).x, 0, 1e-9);
    EXPECT_NEAR(flat.path.elementAt(0).y, 0, 1e-9);
    EXPECT_NEAR(flat.path.elementAt(1).x, 100, 1e-9);
    EXPECT_NEAR(flat.path.elementAt(1).y, 0, 1e-9);
    // y grows downwards in that frame: a point a tracing unit lower lies a tenth of a point further down.
    EXPECT_NEAR(makeOrbLogoPath("M1632.10858 10708.73896 l0 0", 48).path.elementAt(0).y, 1, 1e-9);
    const OrbLogoPath empty = makeOrbLogoPath("", 48);
    EXPECT_TRUE(empty.path.isEmpty());
    EXPECT_DOUBLE_EQ(empty.width, 48);

    // A box of (1632.10858 ... 2632.10858) x (9718.73896 ... 10718.73896) lands on (0, 0, 100, 100) and is then
    // scaled to 50 and flipped upright.
    const OrbLogoPath square = makeOrbLogoPath("M1632.10858 9718.73896 l1000 0 0 1000 -1000 0 z", 50);
    EXPECT_NEAR(square.width, 50, 1e-9);
    EXPECT_NEAR(square.path.elementAt(0).x, 0, 1e-6);
    EXPECT_NEAR(square.path.elementAt(0).y, 0, 1e-6); // the raw bottom-left stays at the bottom left
    EXPECT_NEAR(square.path.elementAt(2).x, 50, 1e-6);
    EXPECT_NEAR(square.path.elementAt(2).y, 50, 1e-6);
}

} // namespace
} // namespace umbra
