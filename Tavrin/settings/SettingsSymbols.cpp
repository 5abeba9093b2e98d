/*
 * Draws small line icons into pixmaps from a table that maps a symbol name to a drawing function.
 * image() picks the drawing, prepares a transparent pixmap and a painter with a pen and no brush,
 * and passes that painter and the size on. The drawings place their shapes at fractions of the
 * size and rely on the painter state set up for them.
 */
#include "Tavrin/settings/SettingsSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace tavrin::SettingsSymbols {

namespace {

using Draw = std::function<void(QPainter&, double s)>;

// A medium weight: at text sizes a one-pixel line reads as a faint smudge beside the title's strokes.
QPen stroke(const QColor& c, double s) {
    // The floor takes over below 12.5 points; at 15 points the pen is 1.5 wide.
    return QPen(c, std::max(1.25, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

const std::map<QString, Draw>& drawings() {
    // Built on the first call and constant afterwards, so an iterator from one lookup can be
    // compared with end() from another call.
    static const std::map<QString, Draw> table = {
        {"macbook",
         [](QPainter& p, double s) {
             p.drawRoundedRect(QRectF(s * 0.16, s * 0.18, s * 0.68, s * 0.5), s * 0.06, s * 0.06);
             p.drawLine(QPointF(s * 0.04, s * 0.8), QPointF(s * 0.96, s * 0.8));
         }},
        {"slider.horizontal.3",
         [](QPainter& p, double s) {
             for (int i = 0; i < 3; ++i) {
                 const double y = s * (0.25 + 0.25 * i);
                 p.drawLine(QPointF(s * 0.1, y), QPointF(s * 0.9, y));
                 // The remainder runs 0, 2, 1 over the three rows, which puts the knobs at 0.3,
                 // 0.7 and 0.5 of the size.
                 const double x = s * (0.3 + 0.2 * ((i * 2) % 3));
                 p.drawEllipse(QPointF(x, y), s * 0.08, s * 0.08);
             }
         }},
        {"gearshape",
         [](QPainter& p, double s) {
             const QPointF c(s / 2, s / 2);
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 // The teeth start on the ring and end at 0.44 of the size; half a pen width of
                 // 0.05 still fits inside the box.
                 p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.3,
                            c + QPointF(std::cos(a), std::sin(a)) * s * 0.44);
             }
             p.drawEllipse(c, s * 0.3, s * 0.3);
             p.drawEllipse(c, s * 0.11, s * 0.11);
         }},
        {"gear",
         [](QPainter& p, double s) {
             const QPointF c(s / 2, s / 2);
             for (int i = 0; i < 6; ++i) {
                 const double a = i * M_PI / 3;
                 p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.28,
                            c + QPointF(std::cos(a), std::sin(a)) * s * 0.42);
             }
             p.drawEllipse(c, s * 0.28, s * 0.28);
         }},
        {"info.circle",
         [](QPainter& p, double s) {
             p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
             p.drawLine(QPointF(s / 2, s * 0.44), QPointF(s / 2, s * 0.72));
             // A point takes the pen's width and round cap, so it shows as a dot.
             p.drawPoint(QPointF(s / 2, s * 0.3));
         }},
        {"questionmark.circle",
         [](QPainter& p, double s) {
             p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
             QPainterPath q;
             q.moveTo(s * 0.38, s * 0.38);
             q.cubicTo(s * 0.38, s * 0.22, s * 0.62, s * 0.22, s * 0.62, s * 0.38);
             q.cubicTo(s * 0.62, s * 0.5, s * 0.5, s * 0.5, s * 0.5, s * 0.6);
             p.drawPath(q);
             p.drawPoint(QPointF(s / 2, s * 0.73));
         }},
    };
    return table;
}

} // namespace

bool knows(const QString& name) {
    return drawings().count(name) != 0;
}

QPixmap image(const QString& name, const QString& fallback, int size, const QColor& colour,
              const std::filesystem::path&) {
    auto it = drawings().find(name);
    if (it == drawings().end()) {
        it = drawings().find(fallback);
    }
    if (it == drawings().end() || size <= 0) {
        return {};
    }
    const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    // Set before the painter opens, so the drawings keep working in points: 15 points at ratio 2
    // are 30 pixels, still addressed as 0 to 15.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(stroke(colour, size));
    p.setBrush(Qt::NoBrush);
    it->second(p, size);
    return pixmap;
}

} // namespace tavrin::SettingsSymbols
