#include "UmbraKit/umbra/BowedEdgeRaster.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace umbra {
namespace {

// The same tile of the cap filled by Qt's general antialiased rasteriser, the reference.
QImage referenceTile(const CapKey& key, const CapGrid& grid, QRect tile) {
    QImage image(tile.width(), tile.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double dpr = grid.devicePixelRatio;
    p.setTransform(QTransform(dpr, 0, 0, -dpr, -tile.left(), grid.capHeight * dpr - tile.top()));
    p.fillPath(makeCapOutline(key, UmbraParams()), Qt::black);
    return image;
}

// The exact coverage by dense sampling: 64 sub-columns per pixel, each covered vertically by the exact share.
QImage sampledTile(const CapKey& key, const CapGrid& grid, QRect tile) {
    QImage image(tile.width(), tile.height(), QImage::Format_ARGB32_Premultiplied);
    const double dpr = grid.devicePixelRatio;
    for (int x = 0; x < tile.width(); ++x) {
        for (int y = 0; y < tile.height(); ++y) {
            double covered = 0;
            for (int s = 0; s < 64; ++s) {
                const double px = (tile.left() + x + (s + 0.5) / 64) / dpr;
                const double u = (px - key.r) / (key.width - 2 * key.r);
                const double depth = (grid.capHeight - (grid.base - 4 * key.bowQ * u * (1 - u))) * dpr - tile.top();
                covered += std::clamp(depth - y, 0.0, 1.0);
            }
            image.setPixel(x, y, qRgba(0, 0, 0, static_cast<int>(std::lround(covered / 64 * 255))));
        }
    }
    return image;
}

struct Difference {
    int worst = 0;
    double mean = 0;
};

Difference alphaDifference(const QImage& a, const QImage& b) {
    Difference d;
    long long total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const int diff = std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
            d.worst = std::max(d.worst, diff);
            total += diff;
        }
    }
    d.mean = static_cast<double>(total) / (a.width() * a.height());
    return d;
}

TEST(BowedEdgeRaster, MatchesTheExactCoverageAndTheGeneralRasteriser) {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const struct {
        CapKey key;
        double dpr;
    } cases[] = {
        {{1512, 28, 0}, 2},    {{1512, 28, 5.25}, 2}, {{1512, 28, 22}, 2}, {{1512, 28, 80}, 2},
        {{1512, 28, 13.5}, 1}, {{1512, 28, 40}, 3},   {{400, 20, 80}, 2}, // a narrow cap with a deep bow: steeper
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bow " << c.key.bowQ << " width " << c.key.width << " at " << c.dpr);
        const CapGrid grid{108, 80, c.dpr};
        const int left = static_cast<int>(std::lround(c.key.r * c.dpr));
        const int right = static_cast<int>(std::lround((c.key.width - c.key.r) * c.dpr));
        const int top = static_cast<int>(std::floor((108 - 81) * c.dpr));
        const int bottom = static_cast<int>(std::ceil((108 - (80 - c.key.bowQ - 1)) * c.dpr));
        const QRect tile(left, top, right - left, bottom - top);
        const QImage fast = rasteriseBowedEdge(c.key, grid, tile, Qt::black);
        const QImage reference = referenceTile(c.key, grid, tile);
        ASSERT_EQ(fast.size(), reference.size());
        EXPECT_DOUBLE_EQ(fast.devicePixelRatio(), c.dpr);
        const Difference exact = alphaDifference(fast, sampledTile(c.key, grid, tile));
        EXPECT_LE(exact.worst, 4);
        EXPECT_LT(exact.mean, 0.2);
        // Qt's rasteriser flattens the curve first; on the screen-wide caps the sheet uses they agree closely.
        const Difference qt = alphaDifference(fast, reference);
        EXPECT_LE(qt.worst, c.key.width > 1000 ? 12 : 48);
        EXPECT_LT(qt.mean, 0.5);
    }
}

} // namespace
} // namespace umbra
