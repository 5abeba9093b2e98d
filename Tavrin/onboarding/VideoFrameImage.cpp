#include "Tavrin/onboarding/VideoFrameImage.h"

#include <QSysInfo>

#include <libyuv/convert_argb.h>

namespace tavrin {

namespace {

const libyuv::YuvConstants* yuvConstants(const YuvFrame& frame) {
    switch (frame.matrix) {
    case YuvFrame::Matrix::bt709:
        return frame.fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case YuvFrame::Matrix::bt2020:
        return frame.fullRange ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    case YuvFrame::Matrix::bt601:
        break;
    }
    return frame.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

} // namespace

QImage videoFrameToImage(const YuvFrame& frame) {
    // libyuv's ARGB is B, G, R, A in memory, which is QImage's 32-bit ARGB only on a little-endian machine.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || frame.width <= 0 || frame.height <= 0) {
        return {};
    }
    const int chromaWidth = frame.chroma == YuvFrame::Chroma::yuv444 ? frame.width : (frame.width + 1) / 2;
    for (int i = 0; i < 3; ++i) {
        if (frame.planes[i] == nullptr || frame.strides[i] < (i == 0 ? frame.width : chromaWidth)) {
            return {};
        }
    }
    // Opaque: libyuv sets every alpha byte to 255, as RGB32 wants, and painting need not blend.
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    const auto convert = frame.chroma == YuvFrame::Chroma::yuv420   ? libyuv::I420ToARGBMatrix
                         : frame.chroma == YuvFrame::Chroma::yuv422 ? libyuv::I422ToARGBMatrix
                                                                    : libyuv::I444ToARGBMatrix;
    const int failed =
        convert(frame.planes[0], frame.strides[0], frame.planes[1], frame.strides[1], frame.planes[2], frame.strides[2],
                image.bits(), int(image.bytesPerLine()), yuvConstants(frame), frame.width, frame.height);
    return failed == 0 ? image : QImage();
}

} // namespace tavrin
