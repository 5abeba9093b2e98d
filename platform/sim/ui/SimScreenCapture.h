#pragma once

#include <QByteArray>
#include <QImage>

class QWidget;

namespace tavrin {

class SimWindowOrder;

// Pictures of what the simulated MacBook's screen shows, drawn by the widgets themselves (each top-level widget's
// grab at its place on a canvas the size of the primary screen), so they come out the same on the offscreen
// platform and on an X server.
namespace SimScreenCapture {

// The colour of the empty desktop behind the windows.
inline constexpr unsigned desktopColour = 0xff3b4a5e;

// The whole primary screen: the desktop, then every visible window, back to front (see SimWidgetTree::screenStack).
QImage screen(const SimWindowOrder& order);
// One window as drawn, without the desktop around it.
QImage window(QWidget* window);
// The image as PNG; empty when encoding failed.
QByteArray png(const QImage& image);

} // namespace SimScreenCapture

} // namespace tavrin
