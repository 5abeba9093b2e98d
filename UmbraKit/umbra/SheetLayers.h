#pragma once

#include "UmbraKit/umbra/UmbraSplit.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace umbra {

// The drawable items of the sheet, as the renderer left them: what a frame shows. Coordinates are the view's (y up,
// origin bottom left) in points; SheetPainter turns them into pixels.
struct SheetLayers {
    struct Shape { // the whole outline (unified renderer)
        bool visible = true;
        QPainterPath path;
    };
    struct Bulk { // the body rectangle (split renderer)
        bool visible = false;
        QRectF rect;
    };
    struct Cap { // the rounded, bowed lower edge (split renderer), outline in its own box
        bool visible = false;
        CapKey key;
        QPainterPath outline;
        QSizeF bounds;
        QPointF center;
        double base = 0; // the cap's y of the sheet's edgeY (maxBow)
        CapInkBand ink;  // rows of the outline that are not solid, in its own coordinates
    };
    struct Orb { // the stroked logo, its outline in its own box, centred on position and scaled
        bool visible = false;
        std::uint64_t revision = 0; // changes with the outline
        QPainterPath path;
        QSizeF bounds;
        QPointF position;
        double scaleX = 1.0;
        double scaleY = 1.0;
    };
    struct Hud { // the tuning read-out, in the frame (24, 24, 240, 20)
        bool visible = true;
        QString text;
    };

    QSizeF size;
    double opacity = 1.0;
    QColor umbraColor{Qt::black};
    std::optional<QColor> backdropColor;
    std::optional<QColor> edgeColor;
    QColor orbColor = QColor::fromRgbF(0.55f, 0.55f, 0.55f);
    double orbThickness = 2.0;

    Shape shape;
    Bulk bulk;
    Cap cap;
    Orb orb;
    Hud hud;
};

// The HUD's frame in view coordinates (y up).
inline constexpr QRectF kHudFrame{24.0, 24.0, 240.0, 20.0};
// Line width of the optional sheet outline.
inline constexpr double kEdgeLineWidth = 3.0;

} // namespace umbra
