#pragma once

#include "Tavrin/settings/SettingsPalette.h"

#include <QColor>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>

// The clips' own shades, on top of the window palette: a card a little lighter than the window's material, so the
// rounded box reads as a picture, and a dark "space grey" laptop.
namespace tavrin::onboarding_art::ArtPalette {

inline QColor cardTop() {
    return QColor(41, 45, 55);
}
inline QColor cardBottom() {
    return QColor(33, 36, 45);
}
inline QColor metalLight() {
    return QColor(96, 103, 118);
}
inline QColor metalDark() {
    return QColor(62, 67, 79);
}
inline QColor metalEdge() {
    return QColor(128, 136, 152);
}
inline QColor keyTop() {
    return QColor(54, 58, 69);
}
inline QColor keyBottom() {
    return QColor(45, 49, 59);
}
inline QColor deskTop() {
    return QColor(22, 30, 58);
}
inline QColor deskBottom() {
    return QColor(34, 62, 140);
}

inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

inline QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace tavrin::onboarding_art::ArtPalette
