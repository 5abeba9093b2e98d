#pragma once

#include <QImage>
#include <QPointF>

class QPainter;

namespace tavrin::onboarding_art {

// A laptop seen from the front and a little above, drawn in perspective: the deck with its keyboard and trackpad,
// and the lid on its hinge. Open, the lid shows the screen; nearly shut, its back with the orb.
struct LaptopPose {
    // Where the middle of the hinge is drawn, and how wide the laptop is, in pixels.
    QPointF hinge;
    double width = 260;
    // The lid's opening in degrees: 0 shut, about 105 open.
    double lidAngle = 105;
    // What the screen shows (any size; mapped onto it), null for a dark screen.
    QImage screen;
    // 0...1: how brightly the orb on the lid's back and the status light glow.
    double orbGlow = 0;
    double statusLight = 0;
};

void drawLaptop(QPainter& painter, const LaptopPose& pose);

// The desktop the screen shows with the closing sheet come down to progress 0...1 over it (the application's own
// sheet drawing), w x h pixels.
QImage screenWithSheet(double progress, int w, int h);

} // namespace tavrin::onboarding_art
