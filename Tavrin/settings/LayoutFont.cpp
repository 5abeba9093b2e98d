#include "Tavrin/settings/LayoutFont.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tavrin::LayoutFont {

namespace {

// What widgets turn points into pixels with: the logical resolution of the screen (72 where a point is the unit).
double dotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? std::round(screen->logicalDotsPerInchY()) : 72.0;
}

} // namespace

QFont sized(QFont font, double size, QFont::Weight weight) {
    // Pixel sizes are whole numbers only; a point size keeps 13.5 as 13.5.
    font.setPointSizeF(size * 72.0 / dotsPerInch());
    font.setWeight(weight);
    return font;
}

double sizeOf(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    return font.pointSizeF() * dotsPerInch() / 72.0;
}

} // namespace tavrin::LayoutFont
