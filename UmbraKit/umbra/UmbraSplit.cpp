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
    path.quadTo(d, base, d - k, base);
    path.quadTo(d / 2.0, base - 2.0 * key.bowQ, k, base);
    path.quadTo(0.0, base, 0.0, base + k);
    path.closeSubpath();
    return path;
}

CapInkBand capInkBand(const CapKey& key, const UmbraParams& params) {
    const double capHeight = params.maxBow + params.maxCornerRadius;
    // One point of room on either side for antialiasing.
    const double lo = std::clamp(params.maxBow - std::abs(key.bowQ) - 1.0, 0.0, capHeight);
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
    const double lo = l <= 0.0 ? l - 2.0 : l;
    const double ro = r >= width ? r + 2.0 : r;
    const double capHeight = params.maxBow + params.maxCornerRadius;
    const double d = r - l;

    UmbraSplit split;
    split.body = QRectF(lo, e + k - 1.0, ro - lo, std::max(H - (e + k) + 1.0, 0.0));
    split.key = CapKey{d, k, quarterRound(g.bow)};
    split.capSize = QSizeF(d, capHeight);
    split.capCenter = QPointF(l + d / 2.0, capHeight / 2.0 + e - params.maxBow);
    return split;
}

} // namespace umbra
