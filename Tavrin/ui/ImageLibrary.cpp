/*
 * Renders template images for the status item at one fixed pixel ratio, from SVG files in the
 * resources directory, from built-in SVG artwork or by drawing circles. Sizes are given in points,
 * and a transparent canvas of the matching pixel size is prepared first. Requests that cannot be
 * met give a null image, which lets the caller fall back to another one.
 */
#include "Tavrin/ui/ImageLibrary.h"

#include "Tavrin/ui/SymbolArtwork.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tavrin {
namespace {

QImage blank(QSizeF points, double ratio) {
    QImage image(static_cast<int>(std::lround(points.width() * ratio)),
                 static_cast<int>(std::lround(points.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage renderSvg(QSvgRenderer& renderer, QSizeF points, double ratio) {
    QImage image = blank(points, ratio);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), points));
    return image;
}

// The circles drawn as the platform's symbols are: a disc or a ring inset from the symbol's box.
QImage circleSymbol(QSizeF points, double ratio, bool filled) {
    QImage image = blank(points, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(points.width(), points.height());
    // A ring's outline is a twelfth of the side but at least 1 point. At 17 points it is about
    // 1.42.
    const double stroke = filled ? 0 : std::max(1.0, side / 12);
    // The pen straddles the path, half of it outside, so taking off one stroke width gives the
    // ring the same outer diameter as the disc: 0.82 of the side, or 13.94 points at 17.
    const double diameter = side * 0.82 - stroke;
    const QRectF box((points.width() - diameter) / 2, (points.height() - diameter) / 2, diameter, diameter);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
    } else {
        painter.setPen(QPen(Qt::black, stroke));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(box);
    return image;
}

} // namespace

ImageLibrary::ImageLibrary(std::filesystem::path resourcesDirectory, double devicePixelRatio)
    : resources_(std::move(resourcesDirectory)), ratio_(devicePixelRatio > 0 ? devicePixelRatio : 1.0) {}

MenuImage ImageLibrary::bundleImage(const std::string& name, double height) const {
    const std::filesystem::path file = resources_ / (name + ".svg");
    // The overload with an error code reports a failed lookup as false instead of throwing.
    std::error_code error;
    if (name.empty() || !std::filesystem::is_regular_file(file, error)) {
        return {};
    }
    QSvgRenderer renderer(QString::fromStdString(file.string()));
    if (!renderer.isValid()) {
        return {};
    }
    const QSizeF natural = renderer.viewBoxF().size();
    // An image without a usable view box has no proportions to scale by.
    if (natural.width() <= 0 || natural.height() <= 0) {
        return {};
    }
    // A 40 by 20 view box at height 17 gives a width of 34. Only the width is rounded; the height
    // is used as given.
    const double width = std::round(height * natural.width() / std::max(natural.height(), 1.0));
    // A very narrow image can round to a width of 0 and is refused here.
    if (width < 1 || height < 1) {
        return {};
    }
    return MenuImage{renderSvg(renderer, QSizeF(width, height), ratio_), true, {}, name};
}

MenuImage ImageLibrary::systemSymbol(const std::string& name, const std::string& description, QSizeF size) const {
    if (size.isEmpty()) {
        return {};
    }
    if (name == kWarningSymbol) {
        QSvgRenderer renderer{QByteArray(SymbolArtwork::kWarningTriangle)};
        if (!renderer.isValid()) {
            return {};
        }
        return MenuImage{renderSvg(renderer, size, ratio_), true, description, "symbol " + name};
    }
    if (name == kFilledCircleSymbol || name == kCircleSymbol) {
        // Drawn in black, but as a template it matters only for its alpha; tintShape can recolour
        // it the same way.
        return MenuImage{circleSymbol(size, ratio_, name == kFilledCircleSymbol), true, description, "symbol " + name};
    }
    return {};
}

} // namespace tavrin
