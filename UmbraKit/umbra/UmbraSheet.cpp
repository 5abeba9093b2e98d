#include "UmbraKit/umbra/UmbraSheet.h"

#include "UmbraKit/umbra/OrbLogo.h"
#include "UmbraKit/umbra/UmbraGeometry.h"
#include "UmbraKit/umbra/UmbraSplit.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace umbra {
namespace {

// Antialiasing reaches one pixel beyond a shape's edge; a point covers that at any scale.
constexpr double kPaintMargin = 1.0;

template <class T> bool write(T& field, const T& value, std::uint64_t& writes) {
    if (field == value) {
        return false;
    }
    field = value;
    ++writes;
    return true;
}

// A y-up rectangle of the view as the widget's y-down rectangle, grown by a margin and rounded out to whole points.
QRect toWidget(const QRectF& r, double height, double margin) {
    const QRectF down(r.x() - margin, height - (r.y() + r.height()) - margin, r.width() + 2 * margin,
                      r.height() + 2 * margin);
    return down.toAlignedRect();
}

// The part of the cap that is not solid; above it the cap paints as the body does.
QRectF capInkRect(const SheetLayers::Cap& cap) {
    const double bottom = cap.center.y() - cap.bounds.height() / 2;
    return QRectF(cap.center.x() - cap.bounds.width() / 2, bottom + cap.ink.lo, cap.bounds.width(),
                  cap.ink.hi - cap.ink.lo);
}

QRectF orbRect(const SheetLayers::Orb& orb) {
    const double w = orb.bounds.width() * std::abs(orb.scaleX);
    const double h = orb.bounds.height() * std::abs(orb.scaleY);
    return QRectF(orb.position.x() - w / 2, orb.position.y() - h / 2, w, h);
}

// What each item covers on screen while visible, in widget coordinates.
struct Footprint {
    QRect shape, bulk, cap, orb, hud;
    std::vector<QRectF> capStrips; // the cap's edge, piece by piece (view coordinates, y up)
};

// Vertical strips that together hold the cap's lower edge with a point to spare: its two corners and the bowed edge
// cut into pieces, each as tall as the edge's own rise across it. Pixels of the cap outside them are solid (above)
// or clear (below) whatever the bow, so a moving cap changes only pixels between its old and new strips. Empty for
// an outlined cap, whose stroke reaches further. More strips fit the edge closer but make the region dearer to build
// and to clip to; eight measured best.
constexpr int kBowStrips = 8;

std::vector<QRectF> capStrips(const SheetLayers& l) {
    const SheetLayers::Cap& cap = l.cap;
    std::vector<QRectF> strips;
    const double d = cap.key.width;
    const double k = cap.key.r;
    const double span = d - 2 * k;
    if (!cap.visible || l.edgeColor || !(span > 0.0)) {
        return strips;
    }
    const double left = cap.center.x() - d / 2;
    const double edgeY = cap.center.y() - cap.bounds.height() / 2 + cap.base;
    const double top = cap.center.y() - cap.bounds.height() / 2 + cap.ink.hi;
    strips.emplace_back(left, edgeY - 1, k, top - (edgeY - 1));
    strips.emplace_back(left + d - k, edgeY - 1, k, top - (edgeY - 1));
    const auto bowAt = [&](double u) { return 4.0 * cap.key.bowQ * u * (1.0 - u); };
    for (int i = 0; i < kBowStrips; ++i) {
        const double u0 = static_cast<double>(i) / kBowStrips;
        const double u1 = static_cast<double>(i + 1) / kBowStrips;
        const double deepest = (u0 <= 0.5 && u1 >= 0.5) ? bowAt(0.5) : std::max(bowAt(u0), bowAt(u1));
        const double shallowest = std::min(bowAt(u0), bowAt(u1));
        const double lo = edgeY - deepest - 1;
        const double hi = edgeY - shallowest + 1;
        strips.emplace_back(left + k + u0 * span, lo, (u1 - u0) * span, hi - lo);
    }
    return strips;
}

// The pixels a moving cap changes: between its old and new edge, strip by strip, when the strips line up (the cap
// kept its place across the screen); otherwise both whole edge bands.
QRegion capChange(const Footprint& before, const Footprint& after, double height) {
    const auto& a = before.capStrips;
    const auto& b = after.capStrips;
    bool lined = !a.empty() && a.size() == b.size();
    for (std::size_t i = 0; lined && i < a.size(); ++i) {
        lined = std::abs(a[i].left() - b[i].left()) < 1e-9 && std::abs(a[i].right() - b[i].right()) < 1e-9;
    }
    if (!lined) {
        return QRegion(before.cap).united(after.cap);
    }
    QRegion region;
    for (std::size_t i = 0; i < a.size(); ++i) {
        region += toWidget(a[i].united(b[i]), height, kPaintMargin);
    }
    return region;
}

Footprint footprint(const SheetLayers& l) {
    const double H = l.size.height();
    const double edge = l.edgeColor ? kEdgeLineWidth / 2 : 0.0;
    Footprint f;
    if (l.shape.visible) {
        // The unified outline is one layer the size of the view: any change to it repaints all of it.
        f.shape = toWidget(QRectF(QPointF(0, 0), l.size), H, 0.0);
    }
    if (l.bulk.visible) {
        f.bulk = toWidget(l.bulk.rect, H, kPaintMargin);
    }
    if (l.cap.visible) {
        f.cap = toWidget(capInkRect(l.cap), H, kPaintMargin + edge);
        f.capStrips = capStrips(l);
    }
    if (l.orb.visible) {
        f.orb = toWidget(orbRect(l.orb), H, kPaintMargin + l.orbThickness * 1.2);
    }
    if (l.hud.visible && !l.hud.text.isEmpty()) {
        f.hud = toWidget(kHudFrame, H, 0.0);
    }
    return f;
}

// A moving body rectangle repaints only the band its lower edge swept, as long as its sides stay put.
QRegion bulkChange(const QRect& before, const QRect& after) {
    if (before.isEmpty() || after.isEmpty() || before.left() != after.left() || before.right() != after.right() ||
        before.top() != after.top()) {
        return QRegion(before).united(after);
    }
    const int lo = std::min(before.bottom(), after.bottom());
    const int hi = std::max(before.bottom(), after.bottom());
    const int reach = 2; // the rounded-out margin on either side of the edge
    return QRegion(QRect(after.left(), lo - reach, after.width(), hi - lo + 2 * reach + 1));
}

} // namespace

QPointF orbLogoScale(double velocity, double gain) {
    double k = 1.0 - gain * velocity;
    k = std::isnan(k) ? 1.0 : std::clamp(k, 0.9, 1.1);
    return QPointF(1.0 / k, k);
}

UmbraSheet::UmbraSheet() {
    setOrbHeight(orbHeight_);
}

bool UmbraSheet::tick(double timestamp) {
    const double dt = motion_.frameInterval(timestamp);
    const bool idle = motion_.step(dt);
    return idle;
}

void UmbraSheet::invalidate() {
    lastBuilt_.reset();
}

void UmbraSheet::jump(double t, double velocity) {
    motion_.jump(t, velocity);
}

void UmbraSheet::setSize(QSizeF size) {
    if (size != size_) {
        size_ = size;
        styleChanged(); // every item moves relative to the top edge
    }
}

void UmbraSheet::setRenderer(UmbraRenderer renderer) {
    if (renderer != renderer_) {
        renderer_ = renderer;
        lastBuilt_.reset();
    }
}

void UmbraSheet::styleChanged() {
    styleDirty_ = true;
    lastBuilt_.reset();
}

void UmbraSheet::setUmbraColor(const QColor& color) {
    if (write(layers_.umbraColor, color, layerWrites_)) {
        styleChanged();
    }
}

void UmbraSheet::setBackdropColor(std::optional<QColor> color) {
    if (write(layers_.backdropColor, color, layerWrites_)) {
        styleChanged();
    }
}

void UmbraSheet::setEdgeColor(std::optional<QColor> color) {
    if (write(layers_.edgeColor, color, layerWrites_)) {
        styleChanged();
    }
}

void UmbraSheet::setOrbHeight(double height) {
    orbHeight_ = height;
    OrbLogoPath logo = makeOrbLogoPath(height);
    layers_.orb.path = std::move(logo.path);
    layers_.orb.bounds = QSizeF(logo.width, logo.height);
    ++layers_.orb.revision;
    ++layerWrites_;
    styleChanged();
}

void UmbraSheet::setOrbThickness(double thickness) {
    if (write(layers_.orbThickness, thickness, layerWrites_)) {
        styleChanged();
    }
}

void UmbraSheet::setOrbColor(const QColor& color) {
    if (write(layers_.orbColor, color, layerWrites_)) {
        styleChanged();
    }
}

std::optional<QRectF> UmbraSheet::notchRect() const {
    if (!screen_ || !(screen_->topSafeAreaInset > 0.0)) {
        return std::nullopt;
    }
    const double inset = screen_->topSafeAreaInset;
    double x = size_.width() / 2 - 100;
    double width = 200;
    if (screen_->auxiliaryTopLeftArea && screen_->auxiliaryTopRightArea) {
        const double frameMinX = screen_->frame.left();
        x = screen_->auxiliaryTopLeftArea->right() - frameMinX;
        width = std::max(screen_->auxiliaryTopRightArea->left() - frameMinX - x, 0.0);
    }
    return QRectF(x, size_.height() - inset, width, inset);
}

std::optional<QString> UmbraSheet::hudText() const {
    if (!showHUD) {
        return std::nullopt;
    }
    QString text = motion_.sweeping
                       ? QString::asprintf("t = %.3f    pull = %.2fs", motion_.tRender(), motion_.pullDuration)
                       : QString::asprintf("t = %.3f", motion_.tRender());
    if (!hudSubtitle.isEmpty()) {
        text += QStringLiteral("    ") + hudSubtitle;
    }
    return text;
}

QRegion UmbraSheet::render() {
    const double t = motion_.tRender();
    const double vel = motion_.velSmoothed();
    const double opacity = motion_.overlayOpacity();
    const std::optional<QString> hud = hudText();
    if (lastBuilt_ && std::abs(t - lastBuilt_->t) < 0.00005 && std::abs(vel - lastBuilt_->vel) < 0.0005 &&
        opacity == lastBuilt_->opacity && size_ == lastBuilt_->size && hud == lastBuilt_->hud) {
        return {};
    }

    const Footprint before = footprint(layers_);
    const std::uint64_t writesBefore = layerWrites_;
    std::uint64_t& n = layerWrites_;
    SheetLayers& l = layers_;
    write(l.size, size_, n);
    const bool opacityChanged = write(l.opacity, opacity, n);

    const std::optional<QRectF> notch = notchRect();
    const UmbraGeometry g = computeUmbraGeometry(t, size_, notch, vel, params);
    bool shapeChanged = false;
    bool bulkChanged = false;
    bool capChanged = false;
    if (renderer_ == UmbraRenderer::split) {
        shapeChanged |= write(l.shape.visible, false, n);
        const std::optional<UmbraSplit> split = makeUmbraSplit(g, size_.width(), params);
        if (!split) {
            bulkChanged |= write(l.bulk.visible, false, n);
            capChanged |= write(l.cap.visible, false, n);
            lastCapKey_.reset();
        } else {
            bulkChanged |= write(l.bulk.rect, split->body, n);
            if (!lastCapKey_ || *lastCapKey_ != split->key) {
                lastCapKey_ = split->key;
                l.cap.key = split->key;
                l.cap.outline = makeCapOutline(split->key, params);
                l.cap.bounds = split->capSize;
                l.cap.base = params.maxBow;
                l.cap.ink = capInkBand(split->key, params);
                ++n;
                capChanged = true;
            }
            capChanged |= write(l.cap.center, split->capCenter, n);
            bulkChanged |= write(l.bulk.visible, true, n);
            capChanged |= write(l.cap.visible, true, n);
        }
    } else {
        bulkChanged |= write(l.bulk.visible, false, n);
        capChanged |= write(l.cap.visible, false, n);
        shapeChanged |= write(l.shape.visible, true, n);
        shapeChanged |= write(l.shape.path, makeUmbraPath(t, size_, notch, vel, params), n);
    }

    bool orbChanged = false;
    const std::optional<QPointF> center = orbLogoCenter(g, orbHeight_, orbGripOverlap);
    if (center) {
        const QPointF scale = orbLogoScale(vel, orbStretchGain);
        orbChanged |= write(l.orb.visible, true, n);
        orbChanged |= write(l.orb.position, *center, n);
        orbChanged |= write(l.orb.scaleX, scale.x(), n);
        orbChanged |= write(l.orb.scaleY, scale.y(), n);
    } else {
        orbChanged |= write(l.orb.visible, false, n);
    }

    bool hudChanged = write(l.hud.visible, showHUD, n);
    if (hud) {
        hudChanged |= write(l.hud.text, *hud, n);
    }

    lastBuilt_ = BuiltState{t, vel, opacity, size_, hud};

    QRegion dirty;
    if (styleDirty_ || opacityChanged) {
        styleDirty_ = false;
        dirty = QRegion(QRectF(QPointF(0, 0), size_).toAlignedRect());
    } else if (layerWrites_ != writesBefore) {
        const Footprint after = footprint(l);
        if (shapeChanged) {
            dirty += QRegion(before.shape).united(after.shape);
        }
        if (bulkChanged) {
            dirty += bulkChange(before.bulk, after.bulk);
        }
        if (capChanged) {
            dirty += capChange(before, after, l.size.height());
        }
        if (orbChanged) {
            dirty += QRegion(before.orb).united(after.orb);
        }
        if (hudChanged) {
            dirty += QRegion(before.hud).united(after.hud);
        }
    }
    return dirty;
}

} // namespace umbra
