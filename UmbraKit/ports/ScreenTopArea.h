#pragma once

#include <QRectF>

#include <optional>

namespace umbra {

// What the sheet needs of the screen it covers to find the camera notch: the screen's frame, its top safe-area inset
// (0 on a screen without a notch) and the unobscured areas left and right of the notch, all in the screen
// coordinates of the platform (only x positions relative to the frame and the inset are read).
struct ScreenTopArea {
    QRectF frame;
    double topSafeAreaInset = 0.0;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

} // namespace umbra
