#pragma once

#include "UmbraKit/umbra/SheetLayers.h"

#include <QRegion>

namespace umbra {

// The points a frame of layers paints, in widget coordinates (y down), clipped to the view: the body, the cap's
// outline, the logo's strokes and the HUD; the whole view with a backdrop. A window shaped to it covers nothing
// beyond the sheet, for a display that cannot show a window's clear parts as clear. Edges are rounded to whole
// points, so an antialiased fringe may be cut or shown against black.
QRegion sheetCoverage(const SheetLayers& layers);

} // namespace umbra
