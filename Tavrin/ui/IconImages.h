#pragma once

#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/StatusItemHost.h"

#include <QColor>

#include <optional>

namespace tavrin::IconImages {

// The armed tint (sRGB 62, 108, 224).
inline const QColor kAccentIcon =
    QColor::fromRgbF(0.24313725490196078f, 0.4235294117647059f, 0.8784313725490196f, 1.0f);
// The text colour of a highlighted menu row, the same in light and dark menus.
inline const QColor kSelectedMenuItemTextColor = QColor(255, 255, 255);

// Sizes in points.
inline constexpr double kStatusIconHeight = 17;
inline constexpr double kWarningIconSize = 17;
inline constexpr double kStatusIconMargin = 2;
inline constexpr double kMenuRowImageHeight = 14;
inline constexpr double kHaloRadius = 1.0;
inline constexpr int kHaloDirections = 16;

// A new image larger by margin on every side with the source drawn at (margin, margin) at its own size; the template
// flag and description are copied.
MenuImage padIcon(const MenuImage& image, double margin);
// The source's shape filled with the colour (source-atop): colour where the source has alpha, nothing elsewhere.
// Not a template.
MenuImage tintShape(const MenuImage& image, const QColor& color);
// The tinted shape; with a halo colour, 2 points larger on every side with the halo shape drawn 16 times around it
// at 1 point. Not a template.
MenuImage tintIconWithHalo(const MenuImage& image, const QColor& tint, const std::optional<QColor>& halo);
// The halo that keeps the armed icon visible on the bar: white in dark appearance, black in light.
QColor haloColor(Appearance appearance);

} // namespace tavrin::IconImages
