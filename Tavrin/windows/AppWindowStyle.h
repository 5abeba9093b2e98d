#pragma once

class QWidget;

namespace tavrin::AppWindowStyle {

// The dark palette of the application's windows, whatever the system's appearance.
void applyDarkPalette(QWidget& window);
// Centres a window on the primary screen's available area (below the menu bar, off the dock).
void centerOnPrimaryScreen(QWidget& window);

} // namespace tavrin::AppWindowStyle
