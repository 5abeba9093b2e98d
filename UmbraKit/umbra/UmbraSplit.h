#pragma once

#include "UmbraKit/umbra/UmbraGeometry.h"
#include "UmbraKit/umbra/UmbraParams.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace umbra {

// The three values the cap outline depends on; an equal key means the installed outline can stay.
struct CapKey {
    double width = 0;
    double r = 0;    // corner radius
    double bowQ = 0; // bow rounded to a quarter point
    friend bool operator==(const CapKey&, const CapKey&) = default;
};

// The split renderer's pieces: a body rectangle and a cap that carries the rounded, bowed lower edge. All in view
// coordinates (y up); the cap's outline comes from makeCapOutline(key), in the cap's own box (0, 0, capSize), and is
// rebuilt only when the key changes.
struct UmbraSplit {
    QRectF body;       // overlaps the cap by 1 point
    QSizeF capSize;    // (width, maxBow + maxCornerRadius)
    QPointF capCenter; // where the cap's centre goes so that its y = maxBow line lies on edgeY
    CapKey key;
};

// The bow rounded to the nearest quarter point, halves away from zero.
double quarterRound(double bow);

// The cap outline for a key, in the cap's own coordinates.
QPainterPath makeCapOutline(const CapKey& key, const UmbraParams& params);

// The rows of the cap, in its own coordinates (y up), that hold its edges: from just below the bowed edge to just
// above the corners. Above them the cap is solid and paints like the body; below them it is empty.
struct CapInkBand {
    double lo = 0;
    double hi = 0;
};
CapInkBand capInkBand(const CapKey& key, const UmbraParams& params);

// The split decomposition of a visible geometry; nothing when it is not visible. width is the view width.
std::optional<UmbraSplit> makeUmbraSplit(const UmbraGeometry& geometry, double width, const UmbraParams& params);

} // namespace umbra
