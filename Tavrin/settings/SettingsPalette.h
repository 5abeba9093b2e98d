#pragma once

#include <QColor>

// The fixed palette of the settings and onboarding windows.
namespace tavrin::SettingsPalette {

inline QColor textPrimary() {
    return QColor(237, 240, 246);
}
inline QColor textSecondary() {
    return QColor(153, 163, 182);
}
inline QColor textTertiary() {
    return QColor(95, 104, 121);
}
inline QColor accentDeep() {
    return QColor(43, 82, 188);
}
inline QColor accentDeepHover() {
    return QColor(58, 99, 214);
}
inline QColor accentLink() {
    return QColor(125, 160, 255);
}
inline QColor accentIcon() {
    return QColor(62, 108, 224);
}
inline QColor cardFill() {
    return QColor::fromRgbF(1, 1, 1, 0.055f);
}
// The window's own dark, slightly translucent material behind the panes.
inline QColor windowMaterial() {
    return QColor(30, 33, 40, 242);
}

} // namespace tavrin::SettingsPalette
