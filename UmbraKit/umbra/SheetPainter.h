#pragma once

#include "UmbraKit/umbra/SheetLayers.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <optional>
#include <vector>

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

    // The cap as pixels: images of the parts its edge passes through and solid rectangles, each placed in device
    // pixels from the cap box's top-left corner; top is the first row of them, where the body stops.
    struct CapTile {
        QImage image;
        QPoint offset;
    };
    struct CapArt {
        std::vector<CapTile> tiles;
        std::vector<QRect> solids;
        int top = 0;
    };
    // What the two corner tiles depend on (not the bow).
    struct CornerKey {
        double width = 0;
        double r = 0;
        double capHeight = 0;
        double base = 0;
        double dpr = 0;
        QColor fill;
        int top = 0;
        int bottom = 0;
        friend bool operator==(const CornerKey&, const CornerKey&) = default;
    };

    const CapArt& capArt(const SheetLayers& layers, double dpr);
    static QImage rasteriseCapTile(const SheetLayers& layers, double dpr, QRect tile);
    const QImage& orbImage(const SheetLayers& layers, double dpr);

    std::optional<CapImageKey> capArtKey_;
    CapArt capArt_;
    std::optional<CornerKey> cornerKey_;
    std::vector<CapTile> cornerTiles_;
    std::optional<OrbImageKey> orbImageKey_;
    QImage orbImage_;
    int capRasterisations_ = 0;
};

} // namespace umbra
