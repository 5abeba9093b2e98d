/*
 * Unites the visible layers of a frame into one QRegion of whole points. Layers are measured y up,
 * so each is flipped by the view height before it is added; curved outlines pass through regionOf,
 * which flattens them to polygons. A backdrop returns early because it fills the view by itself.
 * The union is clipped to the view last.
 */
#include "UmbraKit/umbra/SheetCoverage.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>

namespace umbra {
namespace {

// A y-up path of the view (after placing it with toView) as a y-down region; outlined paths grow by their stroke.
QRegion regionOf(const QPainterPath& path, const QTransform& toView, double height, double stroke) {
    const QTransform toWidget = toView * QTransform(1, 0, 0, -1, 0, height);
    QPainterPath shape = toWidget.map(path);
    if (stroke > 0) {
        QPainterPathStroker stroker;
        stroker.setWidth(stroke);
        // Half the stroke lies outside the outline; uniting keeps the interior, which the stroke
        // alone would leave open.
        shape = shape.united(stroker.createStroke(shape));
    }
    return QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace

QRegion sheetCoverage(const SheetLayers& l) {
    const double W = l.size.width();
    const double H = l.size.height();
    const QRect view = QRectF(0, 0, W, H).toAlignedRect();
    if (l.backdropColor) {
        return view;
    }
    const double edge = l.edgeColor ? kEdgeLineWidth : 0.0;
    QRegion region;
    if (l.shape.visible && !l.shape.path.isEmpty()) {
        region += regionOf(l.shape.path, QTransform(), H, edge);
    }
    if (l.bulk.visible) {
        const QRectF& r = l.bulk.rect;
        // With y up, bottom() (y + height) is the upper side: in a view 800 high, y 700 and height
        // 100 give a top of 0.
        region += QRectF(r.x(), H - r.bottom(), r.width(), r.height()).toAlignedRect();
    }
    if (l.cap.visible && !l.cap.outline.isEmpty()) {
        const QTransform place = QTransform::fromTranslate(l.cap.center.x() - l.cap.bounds.width() / 2,
                                                           l.cap.center.y() - l.cap.bounds.height() / 2);
        region += regionOf(l.cap.outline, place, H, edge);
    }
    if (l.orb.visible && !l.orb.path.isEmpty()) {
        // The logo's outline in its own box (y up, origin at its lower left), scaled about the box's centre.
        const QTransform place = QTransform::fromTranslate(-l.orb.bounds.width() / 2, -l.orb.bounds.height() / 2) *
                                 QTransform::fromScale(l.orb.scaleX, l.orb.scaleY) *
                                 QTransform::fromTranslate(l.orb.position.x(), l.orb.position.y());
        QPainterPathStroker stroker;
        // One spare point on each side of the line; stroking comes before place is applied, so
        // both scale with the logo.
        stroker.setWidth(l.orbThickness + 2.0);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        region += regionOf(stroker.createStroke(l.orb.path), place, H, 0.0);
    }
    if (l.hud.visible && !l.hud.text.isEmpty()) {
        region += QRectF(kHudFrame.x(), H - kHudFrame.bottom(), kHudFrame.width(), kHudFrame.height()).toAlignedRect();
    }
    return region.intersected(view);
}

} // namespace umbra
