#include "UmbraKit/umbra/OrbLogo.h"

#include "UmbraKit/umbra/PathData.h"

#include <QRectF>
#include <QTransform>

#include <cmath>

namespace umbra {

OrbLogoPath makeOrbLogoPath(std::string_view artwork, double height) {
    if (!(height > 0.0) || !std::isfinite(height)) {
        return OrbLogoPath{}; // no logo rather than the artwork at its tracing size
    }
    const QPainterPath raw = parsePathData(artwork);
    // Tracing units (tenths, y up) to points in a y-down frame with the artwork's box at the origin.
    const QTransform toPoints(0.1, 0.0, 0.0, -0.1, -163.210858, 1071.873896);
    const QPainterPath points = toPoints.map(raw);

    // QPainterPath::boundingRect is the tight box over curve extremes, not the control points.
    const QRectF box = points.boundingRect();
    if (!(box.width() > 0.0) || !(box.height() > 0.0)) {
        return OrbLogoPath{points, height, height};
    }
    const double s = height / box.height();
    // Uniform scale to the height, left edge to x = 0, flipped back upright for the y-up sheet.
    const QTransform normalise(s, 0.0, 0.0, -s, -s * box.left(), height + s * box.top());
    return OrbLogoPath{normalise.map(points), s * box.width(), height};
}

OrbLogoPath makeOrbLogoPath(double height) {
    return makeOrbLogoPath(orbLogoArtwork(), height);
}

} // namespace umbra
