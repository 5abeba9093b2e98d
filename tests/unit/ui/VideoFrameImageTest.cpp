// Decoded frames become pictures on the CPU in their own colour space and range, for each layout decoders give;
// what cannot be read is a null picture for the caller to fall back from.

#include "Tavrin/onboarding/VideoFrameImage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavrin {
namespace {

using Format = QVideoFrameFormat::PixelFormat;

struct Yuv {
    std::uint8_t y, u, v;
};

// A frame of one colour in the given layout.
QVideoFrame solidFrame(Format pixelFormat, QSize size, Yuv c, QVideoFrameFormat::ColorSpace space,
                       QVideoFrameFormat::ColorRange range) {
    QVideoFrameFormat format(size, pixelFormat);
    format.setColorSpace(space);
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly)) {
        return {};
    }
    const auto fillPlane = [&](int plane, std::uint8_t value) {
        std::memset(frame.bits(plane), value, static_cast<std::size_t>(frame.mappedBytes(plane)));
    };
    const auto fillPairs = [&](int plane, std::uint8_t a, std::uint8_t b) {
        std::uint8_t* p = frame.bits(plane);
        for (int i = 0; i + 1 < frame.mappedBytes(plane); i += 2) {
            p[i] = a;
            p[i + 1] = b;
        }
    };
    switch (pixelFormat) {
    case Format::Format_YUV420P:
    case Format::Format_YUV422P:
        fillPlane(0, c.y), fillPlane(1, c.u), fillPlane(2, c.v);
        break;
    case Format::Format_YV12:
        fillPlane(0, c.y), fillPlane(1, c.v), fillPlane(2, c.u);
        break;
    case Format::Format_NV12:
        fillPlane(0, c.y), fillPairs(1, c.u, c.v);
        break;
    case Format::Format_NV21:
        fillPlane(0, c.y), fillPairs(1, c.v, c.u);
        break;
    default:
        fillPlane(0, 0);
        break;
    }
    frame.unmap();
    return frame;
}

struct Case {
    const char* name;
    Format format;
    QSize size;
    Yuv colour;
    QVideoFrameFormat::ColorSpace space;
    QVideoFrameFormat::ColorRange range;
    QRgb expected;
};

TEST(VideoFrameImage, EachYuvLayoutBecomesTheColourOfItsMatrixAndRange) {
    using S = QVideoFrameFormat::ColorSpace;
    using R = QVideoFrameFormat::ColorRange;
    // Video-range red under BT.601 and BT.709, full-range grey, and an odd width whose last chroma sample covers
    // one column only.
    const Yuv red601{81, 90, 240};
    const Yuv red709{63, 102, 240};
    // clang-format off
    const Case cases[] = {
        {"I420, BT.601 video range", Format::Format_YUV420P, {8, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
        {"unknown space and range are BT.601 video range", Format::Format_YUV420P, {8, 4}, red601, S::ColorSpace_Undefined, R::ColorRange_Unknown, qRgb(254, 0, 0)},
        {"YV12's planes are the other way round", Format::Format_YV12, {8, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
        {"NV12", Format::Format_NV12, {8, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
        {"NV21", Format::Format_NV21, {8, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
        {"4:2:2 planar", Format::Format_YUV422P, {8, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
        {"BT.709 red", Format::Format_YUV420P, {8, 4}, red709, S::ColorSpace_BT709, R::ColorRange_Video, qRgb(255, 0, 0)},
        {"the same bytes read as BT.601", Format::Format_YUV420P, {8, 4}, red709, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(233, 0, 2)},
        {"full range keeps 235 as 235", Format::Format_YUV420P, {8, 4}, {235, 128, 128}, S::ColorSpace_BT601, R::ColorRange_Full, qRgb(235, 235, 235)},
        {"video range makes 235 white", Format::Format_YUV420P, {8, 4}, {235, 128, 128}, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(255, 255, 255)},
        {"an odd width", Format::Format_YUV420P, {7, 4}, red601, S::ColorSpace_BT601, R::ColorRange_Video, qRgb(254, 0, 0)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVideoFrame frame = solidFrame(c.format, c.size, c.colour, c.space, c.range);
        ASSERT_TRUE(frame.isValid());
        const QImage image = videoFrameToImage(frame);
        ASSERT_EQ(image.size(), c.size);
        for (const QPoint p : {QPoint(0, 0), QPoint(c.size.width() - 1, c.size.height() - 1)}) {
            const QRgb got = image.pixel(p);
            EXPECT_EQ(qAlpha(got), 255);
            EXPECT_LE(std::abs(qRed(got) - qRed(c.expected)), 3) << qRed(got);
            EXPECT_LE(std::abs(qGreen(got) - qGreen(c.expected)), 3) << qGreen(got);
            EXPECT_LE(std::abs(qBlue(got) - qBlue(c.expected)), 3) << qBlue(got);
        }
    }
}

TEST(VideoFrameImage, PackedRgbIsCopiedAndWhatItCannotReadIsNull) {
    QVideoFrame bgra(QVideoFrameFormat(QSize(4, 2), Format::Format_BGRA8888));
    ASSERT_TRUE(bgra.map(QVideoFrame::WriteOnly));
    for (int i = 0; i < bgra.mappedBytes(0); i += 4) {
        bgra.bits(0)[i] = 0x30, bgra.bits(0)[i + 1] = 0x20, bgra.bits(0)[i + 2] = 0x10, bgra.bits(0)[i + 3] = 0xff;
    }
    bgra.unmap();
    const QImage image = videoFrameToImage(bgra);
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.pixel(3, 1), qRgba(0x10, 0x20, 0x30, 0xff));
    // The picture is a copy: the decoder's buffer may be reused once the frame is let go.
    ASSERT_TRUE(bgra.map(QVideoFrame::ReadOnly));
    EXPECT_NE(static_cast<const void*>(image.constBits()), static_cast<const void*>(bgra.bits(0)));
    bgra.unmap();

    EXPECT_TRUE(videoFrameToImage(QVideoFrame()).isNull());
    // Qt's own buffer for an odd height holds a chroma row too few: refused rather than read past its end.
    EXPECT_TRUE(videoFrameToImage(solidFrame(Format::Format_YUV420P, {7, 5}, {81, 90, 240},
                                             QVideoFrameFormat::ColorSpace_BT601, QVideoFrameFormat::ColorRange_Video))
                    .isNull());
    EXPECT_TRUE(videoFrameToImage(QVideoFrame(QVideoFrameFormat(QSize(4, 2), Format::Format_AYUV))).isNull())
        << "a layout no decoder of ours gives";
}

} // namespace
} // namespace tavrin
