#include "Tavrin/onboarding/VideoFrameImage.h"

#include <QSysInfo>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#if TAVRIN_HAVE_LIBYUV
#include <libyuv/convert_argb.h>
#endif

#include <array>
#include <optional>
#include <utility>

namespace tavrin {

namespace {

// How a YUV layout of Qt's is read: planar (three planes) or semi-planar (chroma pairs in the second), its chroma
// rows per two image rows, and whether U and V come the other way round.
struct YuvLayout {
    enum class Kind { planar, semiPlanar } kind;
    bool halfHeightChroma = true;
    bool swapped = false;
};

std::optional<YuvLayout> yuvLayout(QVideoFrameFormat::PixelFormat format) {
    using Kind = YuvLayout::Kind;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return YuvLayout{Kind::planar};
    case QVideoFrameFormat::Format_YV12:
        return YuvLayout{Kind::planar, true, true};
    case QVideoFrameFormat::Format_YUV422P:
        return YuvLayout{Kind::planar, false};
    case QVideoFrameFormat::Format_NV12:
        return YuvLayout{Kind::semiPlanar};
    case QVideoFrameFormat::Format_NV21:
        return YuvLayout{Kind::semiPlanar, true, true};
    default:
        return std::nullopt;
    }
}

#if TAVRIN_HAVE_LIBYUV
// The matrix and range; an unknown space is BT.601 and an unknown range video range, as Qt's own conversion takes
// them.
const libyuv::YuvConstants* yuvConstants(const QVideoFrameFormat& format) {
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}
#endif

// Unmaps on every way out.
class MappedFrame {
public:
    explicit MappedFrame(const QVideoFrame& frame) : frame_(frame), mapped_(frame_.map(QVideoFrame::ReadOnly)) {}
    ~MappedFrame() {
        if (mapped_) {
            frame_.unmap();
        }
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;
    bool mapped() const { return mapped_; }
    QVideoFrame* operator->() { return &frame_; }

private:
    QVideoFrame frame_; // shares the decoder's buffer
    bool mapped_;
};

} // namespace

QImage videoFrameToImage(const QVideoFrame& frame) {
    // libyuv's ARGB is B, G, R, A in memory, which is QImage's 32-bit ARGB only on a little-endian machine.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || !frame.isValid() ||
        frame.handleType() != QVideoFrame::NoHandle) {
        return {};
    }
    const QVideoFrameFormat::PixelFormat pixelFormat = frame.pixelFormat();
    const QImage::Format packed = QVideoFrameFormat::imageFormatFromPixelFormat(pixelFormat);
    const std::optional<YuvLayout> yuv = yuvLayout(pixelFormat);
    if (packed == QImage::Format_Invalid && !yuv) {
        return {};
    }
    MappedFrame mapped(frame);
    const int width = mapped->width();
    const int height = mapped->height();
    if (!mapped.mapped() || width <= 0 || height <= 0) {
        return {};
    }
    // A plane as long as the frame's size needs: a short buffer is refused rather than read past its end.
    const auto plane = [&](int i, int lineBytes, int rows) -> std::pair<const uint8_t*, int> {
        if (i >= mapped->planeCount()) {
            return {nullptr, 0};
        }
        const int stride = mapped->bytesPerLine(i);
        const uint8_t* bits = mapped->bits(i);
        if (bits == nullptr || stride < lineBytes ||
            mapped->mappedBytes(i) < qsizetype(stride) * (rows - 1) + lineBytes) {
            return {nullptr, 0};
        }
        return {bits, stride};
    };
    if (packed != QImage::Format_Invalid) {
        const auto [bits, stride] = plane(0, width * 4, height);
        return bits == nullptr ? QImage() : QImage(bits, width, height, stride, packed).copy();
    }

#if TAVRIN_HAVE_LIBYUV
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = yuv->halfHeightChroma ? (height + 1) / 2 : height;
    const auto [y, yStride] = plane(0, width, height);
    // Opaque: libyuv sets every alpha byte to 255, as RGB32 wants, and painting need not blend.
    QImage image(width, height, QImage::Format_RGB32);
    if (y == nullptr || image.isNull()) {
        return {};
    }
    const libyuv::YuvConstants* constants = yuvConstants(mapped->surfaceFormat());
    int failed = -1;
    if (yuv->kind == YuvLayout::Kind::semiPlanar) {
        const auto [uv, uvStride] = plane(1, chromaWidth * 2, chromaRows);
        if (uv != nullptr) {
            failed = yuv->swapped ? libyuv::NV21ToARGBMatrix(y, yStride, uv, uvStride, image.bits(),
                                                             int(image.bytesPerLine()), constants, width, height)
                                  : libyuv::NV12ToARGBMatrix(y, yStride, uv, uvStride, image.bits(),
                                                             int(image.bytesPerLine()), constants, width, height);
        }
    } else {
        auto [u, uStride] = plane(1, chromaWidth, chromaRows);
        auto [v, vStride] = plane(2, chromaWidth, chromaRows);
        if (yuv->swapped) {
            std::swap(u, v);
            std::swap(uStride, vStride);
        }
        if (u != nullptr && v != nullptr) {
            const auto convert = yuv->halfHeightChroma ? libyuv::I420ToARGBMatrix : libyuv::I422ToARGBMatrix;
            failed = convert(y, yStride, u, uStride, v, vStride, image.bits(), int(image.bytesPerLine()), constants,
                             width, height);
        }
    }
    return failed == 0 ? image : QImage();
#else
    return {};
#endif
}

} // namespace tavrin
