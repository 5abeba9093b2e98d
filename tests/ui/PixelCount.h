#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <type_traits>

namespace tavrin::testing {

// How many pixels of the rectangle (clipped to the image) the predicate holds for; it takes a QColor or a QRgb.
template <class Pred> int countPixels(const QImage& image, const QRect& rect, Pred&& pred) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if constexpr (std::is_invocable_r_v<bool, Pred, const QColor&>) {
                n += pred(image.pixelColor(x, y)) ? 1 : 0;
            } else {
                n += pred(image.pixel(x, y)) ? 1 : 0;
            }
        }
    }
    return n;
}

} // namespace tavrin::testing
