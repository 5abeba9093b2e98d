#pragma once

#include <QColor>

// The application's palette as the onboarding uses it (sRGB).
namespace tavrin::OnboardingColors {

inline QColor textPrimary() { return QColor(237, 240, 246); }
inline QColor textSecondary() { return QColor(153, 163, 182); }
inline QColor accentDeep() { return QColor(43, 82, 188); }
inline QColor accentDeepHover() { return QColor(58, 99, 214); }
inline QColor accentLink() { return QColor(125, 160, 255); }
inline QColor accentIcon() { return QColor(62, 108, 224); }
// The window's translucent dark material, drawn as a plain fill where there is no blur behind windows.
inline QColor material() { return QColor(30, 32, 38); }

} // namespace tavrin::OnboardingColors
