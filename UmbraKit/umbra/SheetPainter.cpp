#include "UmbraKit/umbra/SheetPainter.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace umbra {
namespace {

// Rounds a length in points to whole device pixels.
double snap(double v, double dpr) {
    return std::round(v * dpr) / dpr;
}

// The HUD's text colour: the platform's system green.
const QColor kHudColor(52, 199, 89);

} // namespace

const QImage& SheetPainter::capImage(const SheetLayers& layers, double dpr) {
    const CapImageKey key{layers.cap.key, dpr, layers.umbraColor, layers.edgeColor};
    if (capImageKey_ && *capImageKey_ == key) {
        return capImage_;
    }
    capImageKey_ = key;
    ++capRasterisations_;
    const QSizeF bounds = layers.cap.bounds;
    const int w = std::max(1, static_cast<int>(std::ceil(bounds.width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::ceil(bounds.height() * dpr)));
    capImage_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    capImage_.setDevicePixelRatio(dpr);
    capImage_.fill(Qt::transparent);
    QPainter p(&capImage_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, bounds.height());
    p.scale(1, -1);
    p.fillPath(layers.cap.outline, layers.umbraColor);
    if (layers.edgeColor) {
        p.strokePath(layers.cap.outline, QPen(*layers.edgeColor, kEdgeLineWidth));
    }
    return capImage_;
}

void SheetPainter::paint(QPainter& p, const SheetLayers& layers, const QRegion& region, double dpr) {
    const double H = layers.size.height();
    const double W = layers.size.width();
    if (region.isEmpty() || !(W > 0.0) || !(H > 0.0)) {
        return;
    }
    dpr = dpr > 0.0 ? dpr : 1.0;
    p.save();
    p.setClipRegion(region);

    p.setCompositionMode(QPainter::CompositionMode_Source);
    QColor backdrop = layers.backdropColor.value_or(QColor(Qt::transparent));
    backdrop.setAlphaF(static_cast<float>(backdrop.alphaF() * layers.opacity));
    for (const QRect& r : region) {
        p.fillRect(r, backdrop);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(layers.opacity);

    // The cap's top edge in widget coordinates, on a pixel boundary; the body stops there so that no pixel is
    // painted twice (which would show as a darker seam while the sheet fades).
    std::optional<double> capTop;
    QPointF capTopLeft;
    if (layers.cap.visible) {
        const QSizeF b = layers.cap.bounds;
        capTopLeft = QPointF(snap(layers.cap.center.x() - b.width() / 2, dpr),
                             snap(H - (layers.cap.center.y() + b.height() / 2), dpr));
        capTop = capTopLeft.y();
    }

    if (layers.shape.visible && !layers.shape.path.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, H);
        p.scale(1, -1);
        p.fillPath(layers.shape.path, layers.umbraColor);
        if (layers.edgeColor) {
            p.strokePath(layers.shape.path, QPen(*layers.edgeColor, kEdgeLineWidth));
        }
        p.restore();
    }

    if (layers.bulk.visible) {
        const QRectF& r = layers.bulk.rect;
        const double left = snap(std::max(r.left(), -1.0), dpr);
        const double right = snap(std::min(r.right(), W + 1.0), dpr);
        const double top = snap(std::max(H - r.bottom(), -1.0), dpr);
        double bottom = snap(H - r.top(), dpr);
        if (capTop) {
            bottom = std::min(bottom, *capTop);
        }
        if (right > left && bottom > top) {
            p.fillRect(QRectF(left, top, right - left, bottom - top), layers.umbraColor);
        }
    }

    if (capTop) {
        p.drawImage(capTopLeft, capImage(layers, dpr));
    }

    if (layers.orb.visible && !layers.orb.path.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(layers.orb.position.x(), H - layers.orb.position.y());
        p.scale(layers.orb.scaleX, -layers.orb.scaleY);
        p.translate(-layers.orb.bounds.width() / 2, -layers.orb.bounds.height() / 2);
        QPen pen(layers.orbColor, layers.orbThickness);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.strokePath(layers.orb.path, pen);
        p.restore();
    }

    if (layers.hud.visible && !layers.hud.text.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(kHudColor);
        const QRectF frame(kHudFrame.x(), H - (kHudFrame.y() + kHudFrame.height()), kHudFrame.width(),
                           kHudFrame.height());
        p.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layers.hud.text);
    }
    p.restore();
}

} // namespace umbra
