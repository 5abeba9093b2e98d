#pragma once

#include <QImage>

class QVideoFrame;

namespace tavrin {

// A decoded video frame as a picture of its size, made on the CPU: packed RGB is copied, planar and semi-planar YUV
// converted by libyuv in the frame's own matrix and range. QVideoFrame::toImage() converts through a GPU context it
// makes for the calling thread instead, which without a GPU is software OpenGL on every frame and a rasteriser's worker
// threads and memory kept for the thread's life. Null when the frame is not in memory (a texture, a failed map), its
// planes are shorter than its size needs, or its layout is none of those decoders give here (any YUV one in a Mac
// build without libyuv, where Qt's conversion runs on the GPU).
QImage videoFrameToImage(const QVideoFrame& frame);

} // namespace tavrin
