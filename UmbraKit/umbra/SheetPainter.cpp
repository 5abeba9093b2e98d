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
    // Only the cap's ink band is an image; the solid rows above it are painted with the body.
    const CapInkBand ink = layers.cap.ink;
    const int w = std::max(1, static_cast<int>(std::ceil(layers.cap.bounds.width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::ceil((ink.hi - ink.lo) * dpr)));
    capImage_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    capImage_.setDevicePixelRatio(dpr);
    capImage_.fill(Qt::transparent);
    QPainter p(&capImage_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, ink.hi);
    p.scale(1, -1);
    p.fillPath(layers.cap.outline, layers.umbraColor);
    if (layers.edgeColor) {
        p.strokePath(layers.cap.outline, QPen(*layers.edgeColor, kEdgeLineWidth));
    }
    return capImage_;
}

const QImage& SheetPainter::orbImage(const SheetLayers& layers, double dpr) {
    const SheetLayers::Orb& orb = layers.orb;
    const OrbImageKey key{orb.revision, dpr, layers.orbColor, layers.orbThickness};
    if (orbImageKey_ && *orbImageKey_ == key) {
        return orbImage_;
    }
    orbImageKey_ = key;
    const double pad = layers.orbThickness + 1.0; // room for the stroke and its antialiasing
    const int w = std::max(1, static_cast<int>(std::ceil((orb.bounds.width() + 2 * pad) * dpr)));
    const int h = std::max(1, static_cast<int>(std::ceil((orb.bounds.height() + 2 * pad) * dpr)));
    orbImage_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    orbImage_.setDevicePixelRatio(dpr);
    orbImage_.fill(Qt::transparent);
    QPainter p(&orbImage_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(pad, pad + orb.bounds.height());
    p.scale(1, -1);
    QPen pen(layers.orbColor, layers.orbThickness);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.strokePath(orb.path, pen);
    return orbImage_;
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

    // The top of the cap's ink band in widget coordinates, on a pixel boundary. The body paints down to it (so it
    // also paints the cap's solid rows) and no further, so that no pixel is painted twice, which would show as a
    // darker seam while the sheet fades.
    std::optional<double> capTop;
    QPointF capTopLeft;
    if (layers.cap.visible) {
        const QSizeF b = layers.cap.bounds;
        const double capBottom = layers.cap.center.y() - b.height() / 2;
        capTopLeft =
            QPointF(snap(layers.cap.center.x() - b.width() / 2, dpr), snap(H - (capBottom + layers.cap.ink.hi), dpr));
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
        // The stroked logo is an image made once per look; the stretch scales it, smoothly when it is not 1:1.
        const QImage& image = orbImage(layers, dpr);
        const QSizeF size = QSizeF(image.size()) / dpr;
        p.save();
        p.translate(layers.orb.position.x(), H - layers.orb.position.y());
        const bool stretched = layers.orb.scaleX != 1.0 || layers.orb.scaleY != 1.0;
        if (stretched) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(layers.orb.scaleX, layers.orb.scaleY);
        }
        p.drawImage(QPointF(-size.width() / 2, -size.height() / 2), image);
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
