#include "UmbraKit/umbra/BowedEdgeRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace umbra {
namespace {

// The integral of clamp(z, 0, 1).
double rampArea(double z) {
    if (z <= 0.0) {
        return 0.0;
    }
    if (z >= 1.0) {
        return z - 0.5;
    }
    return z * z / 2.0;
}

// Share of a pixel row covered by the region above an edge that runs through the pixel's column at depth `depth`
// (in rows below the row's top) at its middle, with slope `slope` rows per column.
double coverage(double depth, double slope) {
    if (std::abs(slope) < 1e-6) {
        return std::clamp(depth, 0.0, 1.0);
    }
    return (rampArea(depth + slope / 2.0) - rampArea(depth - slope / 2.0)) / slope;
}

std::uint32_t scaled(std::uint32_t premultiplied, double share) {
    const auto c = static_cast<std::uint32_t>(std::clamp(share, 0.0, 1.0) * 256.0 + 0.5);
    const std::uint32_t rb = ((premultiplied & 0x00ff00ffu) * c >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = (((premultiplied >> 8) & 0x00ff00ffu) * c) & 0xff00ff00u;
    return rb | ag;
}

} // namespace

QImage rasteriseBowedEdge(const CapKey& key, const CapGrid& grid, QRect tile, QColor color) {
    const int w = std::max(1, tile.width());
    const int h = std::max(1, tile.height());
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    const double dpr = grid.devicePixelRatio;
    const double span = key.width - 2.0 * key.r;
    if (!(span > 0.0) || !(dpr > 0.0)) {
        image.setDevicePixelRatio(dpr > 0.0 ? dpr : 1.0);
        return image;
    }
    const std::uint32_t solid = qPremultiply(color.rgba());
    uchar* const bits = image.bits(); // scanLine() would check for sharing on every call
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](int r) { return reinterpret_cast<std::uint32_t*>(bits + r * stride); };

    // Each column: the edge's depth below the tile's top and its slope there; the rows above the partial ones are
    // solid.
    std::vector<int> solidRows(static_cast<std::size_t>(w), 0);
    for (int c = 0; c < w; ++c) {
        const double x = (tile.left() + c + 0.5) / dpr; // the column's middle, in points
        const double u = (x - key.r) / span;
        const double edgeY = grid.base - 4.0 * key.bowQ * u * (1.0 - u);
        const double depth = (grid.capHeight - edgeY) * dpr - tile.top();
        const double slope = 4.0 * key.bowQ * (1.0 - 2.0 * u) / span; // rows per column (d/dx of depth)
        const double reach = std::abs(slope) / 2.0;
        const int full = std::clamp(static_cast<int>(std::floor(depth - reach)), 0, h);
        const int last = std::clamp(static_cast<int>(std::ceil(depth + reach)), full, h);
        solidRows[static_cast<std::size_t>(c)] = full;
        for (int r = full; r < last; ++r) {
            row(r)[c] = scaled(solid, coverage(depth - r, slope));
        }
    }

    // Solid runs, row by row: the edge sags towards the middle, so each row's solid columns are one run that
    // narrows downwards.
    const std::vector<std::uint32_t> solidLine(static_cast<std::size_t>(w), solid);
    int a = 0;
    int b = w - 1;
    for (int r = 0; r < h; ++r) {
        while (a <= b && solidRows[static_cast<std::size_t>(a)] <= r) {
            ++a;
        }
        while (b >= a && solidRows[static_cast<std::size_t>(b)] <= r) {
            --b;
        }
        if (a > b) {
            break;
        }
        std::memcpy(row(r) + a, solidLine.data(), static_cast<std::size_t>(b - a + 1) * sizeof(std::uint32_t));
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace umbra
