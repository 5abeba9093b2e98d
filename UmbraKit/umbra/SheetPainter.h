#pragma once

#include "UmbraKit/umbra/SheetLayers.h"

#include <QColor>
#include <QImage>
#include <QRegion>

#include <cstdint>
#include <optional>

class QPainter;

namespace umbra {

// Paints the sheet's layers. The body is a pixel-aligned solid fill; the cap's edge band and the stroked logo are
// cached images, made again only when their outline, colours or pixel scale change, so a descending split sheet
// costs a band of fills and two blits. The unified outline is filled whole, as the unified renderer asks.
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

    struct OrbImageKey {
        std::uint64_t revision = 0;
        double dpr = 0;
        QColor color;
        double thickness = 0;
        friend bool operator==(const OrbImageKey&, const OrbImageKey&) = default;
    };

    const QImage& capImage(const SheetLayers& layers, double dpr);
    const QImage& orbImage(const SheetLayers& layers, double dpr);

    std::optional<CapImageKey> capImageKey_;
    QImage capImage_;
    std::optional<OrbImageKey> orbImageKey_;
    QImage orbImage_;
    int capRasterisations_ = 0;
};

} // namespace umbra
