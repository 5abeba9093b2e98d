#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

namespace tavrin {

// A template image as the platform draws it: its shape (alpha) filled with colour, its own colours ignored.
inline QImage drawTemplate(const QImage& shape, const QColor& colour) {
    QImage out(shape.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(shape.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(0, 0, shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(out.rect(), colour);
    return out;
}

} // namespace tavrin
