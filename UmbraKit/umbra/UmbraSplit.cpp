/*
 * Cuts a visible sheet geometry into a body rectangle and a cap for its lower edge. makeUmbraSplit
 * places both and derives the key; makeCapOutline and capInkBand depend only on that key and the
 * params, so while both stay the same a caller can keep its cap and just move it.
 */
#include "UmbraKit/umbra/UmbraSplit.h"

#include <algorithm>
#include <cmath>

namespace umbra {

double quarterRound(double bow) {
    // std::round rounds halves away from zero, which is the rule the cap key needs.
    return std::round(bow * 4.0) * 0.25;
}

QPainterPath makeCapOutline(const CapKey& key, const UmbraParams& params) {
    const double d = key.width;
    const double k = key.r;
    const double capHeight = params.maxBow + params.maxCornerRadius;
    const double base = params.maxBow;
    QPainterPath path;
    path.moveTo(0.0, capHeight);
    path.lineTo(d, capHeight);
    path.lineTo(d, base + k);
    appendUmbraLowerEdge(path, 0.0, d, base, k, key.bowQ);
    path.closeSubpath();
    return path;
}

CapInkBand capInkBand(const CapKey& key, const UmbraParams& params) {
    const double capHeight = params.maxBow + params.maxCornerRadius;
    // One point of room on either side for antialiasing.
    const double lo = std::clamp(params.maxBow - std::abs(key.bowQ) - 1.0, 0.0, capHeight);
    // With the default params, a bow of 22 and a radius of 28, the band runs from 57 to 108, as
    // 109 is cut to the cap's height.
    const double hi = std::clamp(params.maxBow + key.r + 1.0, lo, capHeight);
    return CapInkBand{lo, hi};
}

std::optional<UmbraSplit> makeUmbraSplit(const UmbraGeometry& g, double width, const UmbraParams& params) {
    if (!g.visible) {
        return std::nullopt;
    }
    const double H = g.height;
    const double l = g.minX;
    const double r = g.maxX;
    const double e = g.edgeY;
    const double k = g.cornerRadius;
    // Only the body takes the outer edges; the cap keeps the sheet's own width, which goes into
    // its key.
    const auto [lo, ro] = umbraOuterEdges(g, width);
    const double capHeight = params.maxBow + params.maxCornerRadius;
    const double d = r - l;

    UmbraSplit split;
    split.body = QRectF(lo, e + k - 1.0, ro - lo, std::max(H - (e + k) + 1.0, 0.0));
    split.key = CapKey{d, k, quarterRound(g.bow)};
    split.capSize = QSizeF(d, capHeight);
    // Puts the cap's bottom at e - maxBow, leaving room below edgeY for the deepest bow.
    split.capCenter = QPointF(l + d / 2.0, capHeight / 2.0 + e - params.maxBow);
    return split;
}

} // namespace umbra
