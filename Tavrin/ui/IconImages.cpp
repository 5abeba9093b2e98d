/*
 * Derives the status item's icon variants and the readable menu colours. The image functions
 * measure the source in points, paint on a transparent canvas of the same pixel ratio and return a
 * new image, so the source is left unchanged; a null image comes back null. The colour functions
 * compare luminances and move a colour towards white or black until it contrasts enough with its
 * background.
 */
#include "Tavrin/ui/IconImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin::IconImages {
namespace {

// A ratio of zero or less counts as 1, which keeps the division in pointSize valid.
double ratioOf(const QImage& image) {
    return image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
}

// A transparent image of the given size in points at the ratio of the source.
QImage blankLike(const QImage& source, double widthPoints, double heightPoints) {
    const double ratio = ratioOf(source);
    QImage out(static_cast<int>(std::lround(widthPoints * ratio)), static_cast<int>(std::lround(heightPoints * ratio)),
               QImage::Format_ARGB32_Premultiplied);
    // Set before any painting, so that a QPainter on the image takes its coordinates in points
    // rather than pixels.
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    return out;
}

QSizeF pointSize(const QImage& image) {
    return QSizeF(image.size()) / ratioOf(image);
}

} // namespace

MenuImage padIcon(const MenuImage& image, double margin) {
    if (image.isNull()) {
        return image;
    }
    const QSizeF size = pointSize(image.image);
    // With a margin of 2, a 17-point-high icon becomes 21 points high, which is 42 pixels at ratio
    // 2.
    QImage out = blankLike(image.image, size.width() + 2 * margin, size.height() + 2 * margin);
    {
        // The inner scope ends the painter before the image is handed on.
        QPainter painter(&out);
        painter.drawImage(QPointF(margin, margin), image.image);
    }
    return MenuImage{out, image.isTemplate, image.accessibilityDescription, image.name};
}

MenuImage tintShape(const MenuImage& image, const QColor& color) {
    if (image.isNull()) {
        return image;
    }
    const QSizeF size = pointSize(image.image);
    QImage out = blankLike(image.image, size.width(), size.height());
    {
        QPainter painter(&out);
        painter.drawImage(QPointF(0, 0), image.image);
        // Source-atop keeps the alpha already on the canvas, so the shape's soft edges survive. A
        // translucent colour blends with the artwork's own colour instead of thinning the shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(QRectF(QPointF(0, 0), size), color);
    }
    return MenuImage{out, false, image.accessibilityDescription, image.name};
}

MenuImage tintIconWithHalo(const MenuImage& image, const QColor& tint, const std::optional<QColor>& halo) {
    MenuImage tinted = tintShape(image, tint);
    if (!halo || tinted.isNull()) {
        return tinted;
    }
    const MenuImage haloShape = tintShape(image, *halo);
    const QSizeF size = pointSize(image.image);
    // Two points are added on each side; the halo reaches 1 point out, so 1 point stays free
    // around it.
    QImage out = blankLike(image.image, size.width() + 4, size.height() + 4);
    {
        QPainter painter(&out);
        // Sub-pixel offsets are blended, as the platform draws images at fractional positions.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < kHaloDirections; ++i) {
            // Sixteen directions give steps of 22.5 degrees: step 0 draws at (3, 2), step 4 at (2,
            // 3).
            const double theta = i * 2 * std::numbers::pi / kHaloDirections;
            painter.drawImage(QPointF(2 + std::cos(theta) * kHaloRadius, 2 + std::sin(theta) * kHaloRadius),
                              haloShape.image);
        }
        // Drawn last, so that the tinted shape covers the halo copies and only their rim shows.
        painter.drawImage(QPointF(2, 2), tinted.image);
    }
    return MenuImage{out, false, image.accessibilityDescription, image.name};
}

QColor haloColor(Appearance appearance) {
    return appearance == Appearance::dark ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.62f);
}

namespace {

double relativeLuminance(const QColor& c) {
    // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double ratio) {
    // Near a luminance of 0.18 white and black contrast equally with the background, at about
    // 4.6:1, so the chosen end can reach the default ratio of 4.5 on any opaque background.
    const QColor towards = relativeLuminance(background) < 0.18 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // In small steps, so that as much of the colour is kept as the ratio allows.
    for (int step = 0; step <= 100; ++step) {
        // Step 0 is the colour itself; mix drops its alpha, so the result is opaque.
        const QColor candidate = mix(colour, towards, step / 100.0);
        if (contrast(candidate, background) >= ratio) {
            return candidate;
        }
    }
    // Reached when even pure white or black falls short of the requested ratio.
    return towards;
}

QColor armedRowTint(Appearance appearance) {
    // The dark background has a luminance of about 0.032, so the tint must rise from the accent's
    // 0.17 to about 0.32.
    return appearance == Appearance::dark ? readableOn(kAccentIcon, kDarkMenuBackground) : kAccentIcon;
}

} // namespace tavrin::IconImages
