#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace tavrin::onboarding_art {

// A key seen from above: a glyph in its top-right corner and its name in the bottom-left, or one glyph centred
// when the name is empty. press 0...1 sinks it and lights it in the accent; glow 0...1 is the light around it.
struct KeyCap {
    QRectF rect;
    QString glyph;
    QString name;
    double press = 0;
    double glow = 0;
};

void drawKey(QPainter& painter, const KeyCap& key, double scale);

// The keyboard's bottom-left corner, the Option key in the middle, pressed by press and lit by glow.
void drawOptionKeyboard(QPainter& painter, QSize size, double press, double glow);

} // namespace tavrin::onboarding_art
