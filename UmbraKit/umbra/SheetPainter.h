#pragma once

#include "UmbraKit/umbra/SheetLayers.h"

#include <QColor>
#include <QImage>
#include <QRegion>

#include <optional>

class QPainter;

namespace umbra {

// Paints the sheet's layers. The body is a pixel-aligned solid fill, the cap a cached image that is rasterised again
// only when its outline, colours or pixel scale change, so a descending split sheet costs a band of fills and one
// blit; the unified outline is filled whole, as the unified renderer asks.
class SheetPainter {
public:
    // Paints region (widget coordinates, y down) of a view of layers.size at devicePixelRatio pixels per point:
    // clears it to the backdrop (or transparent), then draws the visible items clipped to it.
    void paint(QPainter& painter, const SheetLayers& layers, const QRegion& region, double devicePixelRatio);

    // How often the cap has been rasterised (a measure of the cache).
    int capRasterisations() const { return capRasterisations_; }

private:
    struct CapImageKey {
        CapKey key;
        double dpr = 0;
        QColor fill;
        std::optional<QColor> edge;
        friend bool operator==(const CapImageKey&, const CapImageKey&) = default;
    };

    const QImage& capImage(const SheetLayers& layers, double dpr);

    std::optional<CapImageKey> capImageKey_;
    QImage capImage_;
    int capRasterisations_ = 0;
};

} // namespace umbra
