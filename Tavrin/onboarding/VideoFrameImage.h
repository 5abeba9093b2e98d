#pragma once

#include <QImage>

#include <array>
#include <cstdint>

namespace tavrin {

// A decoded picture as a video decoder lays it out: three 8-bit planes (Y, U, V) with their row strides, how far
// its chroma is subsampled, and the matrix and range its stream declares.
struct YuvFrame {
    enum class Chroma { yuv420, yuv422, yuv444 };
    enum class Matrix { bt601, bt709, bt2020 };
    int width = 0;
    int height = 0;
    Chroma chroma = Chroma::yuv420;
    Matrix matrix = Matrix::bt601;
    bool fullRange = false;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
};

// A decoded frame as an opaque picture of its size, converted on the CPU by libyuv in the frame's own matrix and
// range. Null when the size is not positive, a plane is missing or a stride is shorter than its row.
QImage videoFrameToImage(const YuvFrame& frame);

} // namespace tavrin
