#include "UmbraKit/umbra/SheetPainter.h"

#include "UmbraKit/umbra/BowedEdgeRaster.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace umbra {
namespace {

// Rounds a length in points to whole device pixels.
double snap(double v, double dpr) {
    return std::round(v * dpr) / dpr;
}

// Cached images are never made larger than this many pixels a side: a view or logo that large is a tuning mistake,
// and drawing nothing of it beats exhausting memory.
constexpr double kMaxImageSide = 32768;

bool fitsImage(double points, double dpr) {
    const double pixels = points * dpr;
    return std::isfinite(pixels) && pixels <= kMaxImageSide;
}

// The HUD's text colour: the platform's system green.
const QColor kHudColor(52, 199, 89);

} // namespace

QImage SheetPainter::rasteriseCapTile(const SheetLayers& layers, double dpr, QRect tile) {
    QImage image(std::max(1, tile.width()), std::max(1, tile.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Cap points (y up) to the tile's device pixels (y down).
    p.setTransform(QTransform(dpr, 0, 0, -dpr, -tile.left(), layers.cap.bounds.height() * dpr - tile.top()));
    p.fillPath(layers.cap.outline, layers.umbraColor);
    if (layers.edgeColor) {
        p.strokePath(layers.cap.outline, QPen(*layers.edgeColor, kEdgeLineWidth));
    }
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

const SheetPainter::CapArt& SheetPainter::capArt(const SheetLayers& layers, double dpr) {
    const CapImageKey key{layers.cap.key, dpr, layers.umbraColor, layers.edgeColor};
    if (capArtKey_ && *capArtKey_ == key) {
        return capArt_;
    }
    capArtKey_ = key;
    ++capRasterisations_;

    const SheetLayers::Cap& cap = layers.cap;
    const double capHeight = cap.bounds.height();
    const double d = cap.key.width;
    const double k = cap.key.r;
    const double base = cap.base;
    // Device rows counted down from the cap's top, for a y (up) in the cap's own coordinates.
    const auto rowOf = [&](double y) { return (capHeight - y) * dpr; };
    if (!fitsImage(d, dpr) || !fitsImage(capHeight, dpr)) {
        capArt_ = CapArt{};
        return capArt_;
    }
    const int width = std::max(1, static_cast<int>(std::ceil(d * dpr)));
    const int top = static_cast<int>(std::floor(rowOf(cap.ink.hi)));
    const int bottom = std::max(top + 1, static_cast<int>(std::ceil(rowOf(cap.ink.lo))));
    capArt_ = CapArt{};
    capArt_.top = top;

    // A wide cap whose corners end on whole pixels (as they do once the sheet spans the screen) is drawn in pieces:
    // the corners, which do not change with the bow, the bowed edge between them, and solid pixels above that edge.
    const int cornerLeft = static_cast<int>(std::lround(k * dpr));
    const int cornerRight = static_cast<int>(std::lround((d - k) * dpr));
    const bool aligned = std::abs(k * dpr - cornerLeft) < 1e-6 && std::abs((d - k) * dpr - cornerRight) < 1e-6;
    if (layers.edgeColor || !aligned || cornerLeft < 2 || cornerRight - cornerLeft < 2 || cap.key.bowQ < 0.0) {
        capArt_.tiles.push_back(
            CapTile{rasteriseCapTile(layers, dpr, QRect(0, top, width, bottom - top)), QPoint(0, top)});
        return capArt_;
    }
    const int sliverTop = std::clamp(static_cast<int>(std::floor(rowOf(base + 1.0))), top, bottom);
    const int cornerBottom = std::clamp(static_cast<int>(std::ceil(rowOf(base - 1.0))), top + 1, bottom);
    const CornerKey corners{d, k, capHeight, base, dpr, layers.umbraColor, top, cornerBottom};
    if (!cornerKey_ || !(*cornerKey_ == corners)) {
        cornerKey_ = corners;
        const QRect left(0, top, cornerLeft, cornerBottom - top);
        const QRect right(cornerRight, top, width - cornerRight, cornerBottom - top);
        cornerTiles_ = {CapTile{rasteriseCapTile(layers, dpr, left), left.topLeft()},
                        CapTile{rasteriseCapTile(layers, dpr, right), right.topLeft()}};
    }
    capArt_.tiles = cornerTiles_;
    const QRect sliver(cornerLeft, sliverTop, cornerRight - cornerLeft, bottom - sliverTop);
    capArt_.tiles.push_back(CapTile{
        rasteriseBowedEdge(cap.key, CapGrid{capHeight, base, dpr}, sliver, layers.umbraColor), sliver.topLeft()});
    if (sliverTop > top) {
        capArt_.solids.emplace_back(cornerLeft, top, cornerRight - cornerLeft, sliverTop - top);
    }
    return capArt_;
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

    // The cap's box on whole pixels, and the top of its art in widget coordinates. The body paints down to that top
    // (so it also paints the cap's solid rows) and no further, so that no pixel is painted twice, which would show as
    // a darker seam while the sheet fades.
    const CapArt* art = nullptr;
    std::optional<double> capTop;
    QPointF capOrigin;
    if (layers.cap.visible) {
        const QSizeF b = layers.cap.bounds;
        capOrigin = QPointF(snap(layers.cap.center.x() - b.width() / 2, dpr),
                            snap(H - (layers.cap.center.y() + b.height() / 2), dpr));
        art = &capArt(layers, dpr);
        capTop = capOrigin.y() + art->top / dpr;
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
        // The right edge is placed as the cap's is: from the snapped left at the body's own width, keeping its
        // fraction of a pixel (drawn smoothed). Rounded on its own it would stand a pixel off the cap's edge
        // wherever the sheet is narrower than the screen.
        const bool insideRight = r.right() < W + 1.0;
        const double right = insideRight ? snap(r.left(), dpr) + r.width() : W + 1.0;
        const double top = snap(std::max(H - r.bottom(), -1.0), dpr);
        double bottom = snap(H - r.top(), dpr);
        if (capTop) {
            bottom = std::min(bottom, *capTop);
        }
        if (right > left && bottom > top) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing, insideRight);
            p.fillRect(QRectF(left, top, right - left, bottom - top), layers.umbraColor);
            p.restore();
        }
    }

    if (art != nullptr) {
        for (const QRect& solid : art->solids) {
            p.fillRect(QRectF(capOrigin + QPointF(solid.topLeft()) / dpr, QSizeF(solid.size()) / dpr),
                       layers.umbraColor);
        }
        // Nothing lies under the tiles but the cleared screen, so without a backdrop they are copied rather than
        // blended, which is several times cheaper.
        if (!layers.backdropColor) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
        }
        for (const CapTile& t : art->tiles) {
            p.drawImage(capOrigin + QPointF(t.offset) / dpr, t.image);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    const double orbPad = 2 * (layers.orbThickness + 1.0);
    if (layers.orb.visible && !layers.orb.path.isEmpty() && fitsImage(layers.orb.bounds.width() + orbPad, dpr) &&
        fitsImage(layers.orb.bounds.height() + orbPad, dpr)) {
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
