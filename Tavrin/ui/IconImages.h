#pragma once

#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/StatusItemHost.h"

#include <QColor>

#include <optional>

namespace tavrin::IconImages {

// The armed tint (sRGB 62, 108, 224).
inline const QColor kAccentIcon =
    QColor::fromRgbF(0.24313725490196078f, 0.4235294117647059f, 0.8784313725490196f, 1.0f);
// What the status menus are drawn on in each appearance.
inline const QColor kLightMenuBackground = QColor(246, 246, 246);
inline const QColor kDarkMenuBackground = QColor(50, 50, 54);
// The contrast text needs to be read with ease (WCAG's 4.5:1).
inline constexpr double kReadableContrast = 4.5;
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
// The contrast ratio of two opaque colours, from 1 (the same luminance) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);
// The colour itself when text in it reads on the background at the ratio; else the nearest tint of it towards white
// (on a dark background) or shade towards black (on a light one) that does.
QColor readableOn(const QColor& colour, const QColor& background, double ratio = kReadableContrast);
// The armed tint for text and row images in a menu of that appearance: the accent in light menus; in dark ones,
// where the accent itself reads at only about 2.7:1, the lightest tint of it needed to read at 4.5:1.
QColor armedRowTint(Appearance appearance);

} // namespace tavrin::IconImages
