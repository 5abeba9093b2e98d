#pragma once

#include "UmbraKit/umbra/UmbraSplit.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace umbra {

// Where a cap sits on the pixel grid: its own height and the y of its corners' lowest points (maxBow), in points,
// and the pixels per point. Device rows count down from the cap's top, device columns right from its left edge.
struct CapGrid {
    double capHeight = 0;
    double base = 0;
    double devicePixelRatio = 1;
};

// The cap's bowed lower edge between its corners, rasterised straight from its equation: the edge's control point
// lies midway in x, so the edge is a parabola, and each pixel's coverage is the exact area above the edge's tangent
// across that pixel. The result is the tile of device pixels `tile` (in the cap's grid), solid above the edge and
// clear below it. It replaces a general antialiased path fill, which costs several times as much, on the frames
// where the bow changes: most frames of a close. The tile must lie within the corners (x from r to width - r).
QImage rasteriseBowedEdge(const CapKey& key, const CapGrid& grid, QRect tile, QColor color);

} // namespace umbra
