/*
 * Paints the stacked top-level widgets onto one canvas, or grabs a single widget, and encodes a
 * picture as PNG in memory.
 */
#include "platform/sim/ui/SimScreenCapture.h"

#include "platform/sim/ui/SimWidgetTree.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace tavrin::SimScreenCapture {

QImage screen(const SimWindowOrder& order) {
    QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the canvas falls back to 1280 by 800 at the origin.
    const QRect geometry = primary != nullptr ? primary->geometry() : QRect(0, 0, 1280, 800);
    QImage canvas(geometry.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor::fromRgba(desktopColour));
    QPainter painter(&canvas);
    for (QWidget* w : SimWidgetTree::screenStack(order)) {
        // Global positions are shifted by the screen's origin: on a screen starting at (1440, 0),
        // a window at (1500, 40) is painted at (60, 40).
        const QPixmap shot = w->grab();
        // grab() covers the widget's own area; without a window manager there is no frame around it.
        painter.drawPixmap(w->geometry().topLeft() - geometry.topLeft(), shot);
    }
    painter.end();
    return canvas;
}

QImage window(QWidget* window) {
    return window->grab().toImage();
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

} // namespace tavrin::SimScreenCapture
