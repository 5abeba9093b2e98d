/*
 * Turns a progress t into the sheet's measurements, its closed outline and the place of its logo,
 * all y up. Up to tSplit the sheet opens inside the top band; after it the sheet spans the full
 * width while its lower edge descends and bows. Outline and logo both start from
 * computeUmbraGeometry, so the same arguments give results that fit together.
 */
#include "UmbraKit/umbra/UmbraGeometry.h"

#include <algorithm>
#include <cmath>

namespace umbra {
namespace {

double easeOut(double x) {
    const double inv = 1.0 - x;
    return 1.0 - inv * inv * inv;
}

// NaN needs its own exit, as std::clamp would pass it through.
double clamp01(double x) {
    if (std::isnan(x)) {
        return 0.0;
    }
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

UmbraGeometry computeUmbraGeometry(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                   const UmbraParams& params) {
    const double W = size.width();
    const double H = size.height();
    UmbraGeometry g;
    g.height = H;
    // NaN sizes fail both comparisons below, so they take this exit too.
    if (!(W > 1.0) || !(H > 1.0)) {
        return g;
    }
    double c = W / 2.0;
    double hw = params.notchHalfWidthFallback;
    g.topBand = params.bandHeight;
    if (notch) {
        c = notch->center().x();
        hw = notch->width() / 2.0;
        g.topBand = notch->height();
    }

    const double s = params.tSplit;
    // The phases run one after the other: with tSplit 0.2, t = 0.6 gives q = 1 and u = 0.5.
    const double q = clamp01(t / s);
    const double u = clamp01((t - s) / (1.0 - s));
    const double fill = clamp01(params.notchFillFraction);
    // A fill of 0 or 1 leaves one part of the opening without length; the fixed 1.0 avoids
    // dividing by zero.
    const double a = fill > 0.0 ? clamp01(q / fill) : 1.0;
    const double b = fill < 1.0 ? clamp01((q - fill) / (1.0 - fill)) : 1.0;

    const double start = notch ? 0.0 : std::max(hw, 6.0);
    double w = 0.0;
    if (t > s) {
        w = W / 2.0;
    } else if (q <= fill) {
        w = start + easeOut(a) * (hw - start);
    } else {
        w = hw + easeOut(b) * (W / 2.0 - hw);
    }

    // Both branches give topBand at t = s, so the edge does not jump there. With H 800, topBand 32
    // and u 0.5, B is 32 + 768 * 0.875 = 704 and edgeY 96.
    const double B = t <= s ? g.topBand * easeOut(a) : g.topBand + (H - g.topBand) * easeOut(u);
    g.edgeY = H - B;
    g.bow = std::min(u * (params.baseBow + std::abs(velocity) * params.velGain), params.maxBow);
    if (std::isnan(g.bow)) {
        g.bow = 0.0;
    }

    // At full width the view's own sides are used, since c + w and c - w would leave a gap beside
    // an off-centre notch.
    if (w >= W / 2.0 - 0.000001) {
        g.minX = 0.0;
        g.maxX = W;
    } else {
        g.minX = std::max(c - w, 0.0);
        g.maxX = std::min(c + w, W);
    }
    g.cornerRadius = std::max(std::min({(g.maxX - g.minX) / 2.0, B / 2.0, params.maxCornerRadius}), 0.0);
    g.visible = B > 0.5 && t > 0.001;
    return g;
}

UmbraOuterEdges umbraOuterEdges(const UmbraGeometry& geometry, double width) {
    // Sides on the view's border move 2 points out, so a 3-point edge line, reaching 1.5 inwards,
    // stays out of sight there.
    return {geometry.minX <= 0.0 ? geometry.minX - 2.0 : geometry.minX,
            geometry.maxX >= width ? geometry.maxX + 2.0 : geometry.maxX};
}

// Runs right to left and expects the path to stand at (right, edgeY + cornerRadius). A quadratic
// curve reaches halfway to its control point, so the offset of 2 * bow lowers the middle by
// exactly bow.
void appendUmbraLowerEdge(QPainterPath& path, double left, double right, double edgeY, double cornerRadius,
                          double bow) {
    const double k = cornerRadius;
    path.quadTo(right, edgeY, right - k, edgeY);
    path.quadTo((left + right) / 2.0, edgeY - 2.0 * bow, left + k, edgeY);
    path.quadTo(left, edgeY, left, edgeY + k);
}

QPainterPath makeUmbraPath(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                           const UmbraParams& params) {
    const UmbraGeometry g = computeUmbraGeometry(t, size, notch, velocity, params);
    QPainterPath path;
    if (!g.visible) {
        return path;
    }
    const double H = g.height;
    const double e = g.edgeY;
    const double k = g.cornerRadius;
    const auto [lo, ro] = umbraOuterEdges(g, size.width());
    path.moveTo(lo, H);
    path.lineTo(ro, H);
    path.lineTo(ro, e + k);
    path.lineTo(g.maxX, e + k);
    appendUmbraLowerEdge(path, g.minX, g.maxX, e, k, g.bow);
    path.lineTo(lo, e + k);
    path.lineTo(lo, H);
    path.closeSubpath();
    return path;
}

std::optional<QPointF> orbLogoCenter(const UmbraGeometry& geometry, double logoHeight, double margin) {
    if (!geometry.visible) {
        return std::nullopt;
    }
    const double y = (geometry.edgeY - geometry.bow) + margin + logoHeight / 2.0;
    // Negated so that a NaN position also yields no logo.
    if (!(y + logoHeight / 2.0 <= geometry.height - geometry.topBand)) {
        return std::nullopt;
    }
    return QPointF((geometry.minX + geometry.maxX) / 2.0, y);
}

std::optional<QPointF> orbLogoCenter(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                     double logoHeight, double margin, const UmbraParams& params) {
    return orbLogoCenter(computeUmbraGeometry(t, size, notch, velocity, params), logoHeight, margin);
}

} // namespace umbra
