#pragma once

#include <QFont>

// Text sizes in the layout's unit, the one every size and distance of the windows is given in: a point on the Mac,
// a device-independent pixel under Qt. Qt's own font points are larger (1.33 of the unit at 96 dpi), so a size
// set in them would not match the geometry around it.
namespace tavrin::LayoutFont {

// The font at that size (fractions kept) and weight.
QFont sized(QFont font, double size, QFont::Weight weight = QFont::Normal);
// The font's size in the layout's unit.
double sizeOf(const QFont& font);

} // namespace tavrin::LayoutFont
