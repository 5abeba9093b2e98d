#pragma once

#include "UmbraKit/ports/ScreenTopArea.h"
#include "UmbraKit/umbra/SheetLayers.h"
#include "UmbraKit/umbra/SheetMotion.h"
#include "UmbraKit/umbra/UmbraParams.h"
#include "UmbraKit/umbra/UmbraRenderer.h"

#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace umbra {

// The logo's scale for a velocity: (1/k, k) with k = 1 - gain * velocity held to 0.9...1.1, so a fast close stretches
// it wider and flatter.
QPointF orbLogoScale(double velocity, double gain);

// The closing sheet without a widget: its motion, its drawable items and the rebuild that turns one into the other.
// The view steps it on the frame clock, paints its layers and repaints only the region a rebuild reports.
class UmbraSheet {
public:
    UmbraSheet();

    SheetMotion& motion() { return motion_; }
    const SheetMotion& motion() const { return motion_; }

    // One frame: steps the motion by the frame clock's timestamp and rebuilds. True when the idle report is due.
    bool tick(double timestamp);
    // Rebuilds the layers from the current motion. Returns the region that changed, in view coordinates with y
    // down (the widget's); empty when nothing visible changed, in which case no layer was written.
    QRegion render();
    // Forgets what the layers show, so that the next render rebuilds everything.
    void invalidate();

    void jump(double t, double velocity = 0.0);

    const SheetLayers& layers() const { return layers_; }
    // How many layer properties have been written; a skipped frame writes none.
    std::uint64_t layerWrites() const { return layerWrites_; }

    void setSize(QSizeF size);
    QSizeF size() const { return size_; }
    void setScreenTopArea(std::optional<ScreenTopArea> area) { screen_ = area; }
    // The notch in view coordinates (y up) for the current screen and size; nothing without one.
    std::optional<QRectF> notchRect() const;

    UmbraRenderer renderer() const { return renderer_; }
    void setRenderer(UmbraRenderer renderer);
    UmbraParams params;
    bool showHUD = true;
    QString hudSubtitle;
    double orbStretchGain = 0.04;
    double orbGripOverlap = 40.0;

    void setUmbraColor(const QColor& color);
    void setBackdropColor(std::optional<QColor> color);
    void setEdgeColor(std::optional<QColor> color);
    double orbHeight() const { return orbHeight_; }
    void setOrbHeight(double height);
    void setOrbThickness(double thickness);
    void setOrbColor(const QColor& color);

private:
    struct BuiltState {
        double t = 0;
        double vel = 0;
        double opacity = 0;
        QSizeF size;
        std::optional<QString> hud;
    };

    std::optional<QString> hudText() const;
    void styleChanged();

    SheetMotion motion_;
    SheetLayers layers_;
    QSizeF size_;
    std::optional<ScreenTopArea> screen_;
    UmbraRenderer renderer_ = UmbraRenderer::split;
    double orbHeight_ = 48.0;
    std::optional<BuiltState> lastBuilt_;
    std::optional<CapKey> lastCapKey_;
    bool styleDirty_ = true;
    std::uint64_t layerWrites_ = 0;
};

} // namespace umbra
