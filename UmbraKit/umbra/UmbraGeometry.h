#pragma once

#include "UmbraKit/umbra/UmbraParams.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace umbra {

// Where the sheet is for one value of t. Coordinates are the view's with the origin at the bottom left and y growing
// upwards; the sheet hangs from the top edge y = height.
struct UmbraGeometry {
    double minX = 0;         // left edge of the sheet
    double maxX = 0;         // right edge of the sheet
    double edgeY = 0;        // y of the lower edge at the corners
    double bow = 0;          // how far the middle of the lower edge sags below edgeY
    double cornerRadius = 0; // radius of the two lower corners
    double topBand = 0;      // notch height, or the band height without a notch
    double height = 0;       // the view height
    bool visible = false;    // whether there is anything to draw
};

// The single source of the sheet's numbers. t runs from 0 (nothing) to 1 (the whole view); notch is in view
// coordinates (y up); velocity is in t per second.
UmbraGeometry computeUmbraGeometry(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                   const UmbraParams& params);

// The closed outline of the sheet, or an empty path when nothing is visible. It runs 2 points beyond a view edge it
// touches so that no hairline shows there.
QPainterPath makeUmbraPath(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                           const UmbraParams& params);

// The sheet's left and right x as drawn: 2 points beyond a view edge they touch, so that no hairline shows there.
struct UmbraOuterEdges {
    double left = 0;
    double right = 0;
};
UmbraOuterEdges umbraOuterEdges(const UmbraGeometry& geometry, double width);

// The rounded, bowed lower edge from the right corner to the left, for a path that stands at (right, edgeY +
// cornerRadius): both the whole sheet's outline and the split renderer's cap draw it.
void appendUmbraLowerEdge(QPainterPath& path, double left, double right, double edgeY, double cornerRadius, double bow);

// Where to centre a logo of logoHeight inside the sheet, margin above its lowest point; nothing when the sheet is
// not visible or the logo would reach into the top band.
std::optional<QPointF> orbLogoCenter(double t, QSizeF size, std::optional<QRectF> notch, double velocity,
                                     double logoHeight, double margin, const UmbraParams& params);

// The same placement from a geometry already computed.
std::optional<QPointF> orbLogoCenter(const UmbraGeometry& geometry, double logoHeight, double margin);

} // namespace umbra
