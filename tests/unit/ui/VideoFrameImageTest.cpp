// Decoded frames become pictures on the CPU in their own matrix and range, for each chroma layout the VP9 decoder
// gives; what cannot be read is a null picture for the caller to give up on.

#include "Tavrin/onboarding/VideoFrameImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavrin {
namespace {

struct Yuv {
    std::uint8_t y, u, v;
};

// A frame of one colour with its own planes, each row padded past its width as a decoder's are.
struct SolidFrame {
    std::vector<std::uint8_t> y, u, v;
    YuvFrame frame;

    SolidFrame(QSize size, YuvFrame::Chroma chroma, Yuv c, YuvFrame::Matrix matrix, bool fullRange) {
        const int chromaWidth = chroma == YuvFrame::Chroma::yuv444 ? size.width() : (size.width() + 1) / 2;
        const int chromaRows = chroma == YuvFrame::Chroma::yuv420 ? (size.height() + 1) / 2 : size.height();
        const int lumaStride = size.width() + 16;
        const int chromaStride = chromaWidth + 16;
        y.assign(std::size_t(lumaStride * size.height()), c.y);
        u.assign(std::size_t(chromaStride * chromaRows), c.u);
        v.assign(std::size_t(chromaStride * chromaRows), c.v);
        frame = YuvFrame{size.width(),
                         size.height(),
                         chroma,
                         matrix,
                         fullRange,
                         {y.data(), u.data(), v.data()},
                         {lumaStride, chromaStride, chromaStride}};
    }
};

struct Case {
    const char* name;
    YuvFrame::Chroma chroma;
    QSize size;
    Yuv colour;
    YuvFrame::Matrix matrix;
    bool fullRange;
    QRgb expected;
};

TEST(VideoFrameImage, EachLayoutBecomesTheColourOfItsMatrixAndRange) {
    using C = YuvFrame::Chroma;
    using M = YuvFrame::Matrix;
    // Video-range red under BT.601 and BT.709, full-range grey, and odd sizes whose last chroma sample covers one
    // column or row only.
    const Yuv red601{81, 90, 240};
    const Yuv red709{63, 102, 240};
    // clang-format off
    const Case cases[] = {
        {"4:2:0, BT.601 video range", C::yuv420, {8, 4}, red601, M::bt601, false, qRgb(254, 0, 0)},
        {"4:2:2", C::yuv422, {8, 4}, red601, M::bt601, false, qRgb(254, 0, 0)},
        {"4:4:4", C::yuv444, {8, 4}, red601, M::bt601, false, qRgb(254, 0, 0)},
        {"BT.709 red", C::yuv420, {8, 4}, red709, M::bt709, false, qRgb(255, 0, 0)},
        {"the same bytes read as BT.601", C::yuv420, {8, 4}, red709, M::bt601, false, qRgb(233, 0, 2)},
        {"BT.2020 grey stays grey", C::yuv420, {8, 4}, {126, 128, 128}, M::bt2020, false, qRgb(128, 128, 128)},
        {"full range keeps 235 as 235", C::yuv420, {8, 4}, {235, 128, 128}, M::bt601, true, qRgb(235, 235, 235)},
        {"video range makes 235 white", C::yuv420, {8, 4}, {235, 128, 128}, M::bt601, false, qRgb(255, 255, 255)},
        {"an odd width and height", C::yuv420, {7, 5}, red601, M::bt601, false, qRgb(254, 0, 0)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SolidFrame solid(c.size, c.chroma, c.colour, c.matrix, c.fullRange);
        const QImage image = videoFrameToImage(solid.frame);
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

TEST(VideoFrameImage, WhatItCannotReadIsNull) {
    const SolidFrame solid({8, 4}, YuvFrame::Chroma::yuv420, {81, 90, 240}, YuvFrame::Matrix::bt601, false);
    ASSERT_FALSE(videoFrameToImage(solid.frame).isNull());
    EXPECT_TRUE(videoFrameToImage(YuvFrame{}).isNull()) << "no size";
    YuvFrame noPlane = solid.frame;
    noPlane.planes[2] = nullptr;
    EXPECT_TRUE(videoFrameToImage(noPlane).isNull()) << "a plane missing";
    YuvFrame shortRows = solid.frame;
    shortRows.strides[1] = 3; // four chroma samples a row
    EXPECT_TRUE(videoFrameToImage(shortRows).isNull()) << "a stride shorter than its row";
    YuvFrame shortLuma = solid.frame;
    shortLuma.strides[0] = 7;
    EXPECT_TRUE(videoFrameToImage(shortLuma).isNull()) << "a stride shorter than its row";
}

} // namespace
} // namespace tavrin
