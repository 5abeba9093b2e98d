#include "Tavrin/onboarding/ClipDecoder.h"

#include "Tavrin/onboarding/VideoFrameImage.h"

#include <QFile>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <system_error>
#include <utility>

namespace tavrin {

namespace {

std::optional<std::vector<std::uint8_t>> readWhole(const std::filesystem::path& file, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        why = "there is no such file";
        return std::nullopt;
    }
    if (error || !std::filesystem::is_regular_file(status)) {
        why = error ? "it cannot be read (" + error.message() + ")" : "it is not a file";
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        why = "it cannot be read (" + error.message() + ")";
        return std::nullopt;
    }
    if (size > ClipDecoder::kMaxFileBytes) {
        why = "it is " + std::to_string(size) + " bytes, more than a clip's " +
              std::to_string(ClipDecoder::kMaxFileBytes);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        why = "it cannot be read (" + in.errorString().toStdString() + ")";
        return std::nullopt;
    }
    if (in.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != qint64(size)) {
        why = "it cannot be read whole";
        return std::nullopt;
    }
    return bytes;
}

// The decoder's picture as the converter takes it; nothing for a layout it does not convert (more than 8 bits,
// 4:4:0, RGB planes).
std::optional<YuvFrame> yuvFrame(const vpx_image_t& image) {
    YuvFrame frame;
    switch (image.fmt) {
    case VPX_IMG_FMT_I420:
        frame.chroma = YuvFrame::Chroma::yuv420;
        break;
    case VPX_IMG_FMT_I422:
        frame.chroma = YuvFrame::Chroma::yuv422;
        break;
    case VPX_IMG_FMT_I444:
        frame.chroma = YuvFrame::Chroma::yuv444;
        break;
    default:
        return std::nullopt;
    }
    switch (image.cs) {
    case VPX_CS_BT_709:
    case VPX_CS_SMPTE_240: // close to BT.709's matrix, which libyuv has
        frame.matrix = YuvFrame::Matrix::bt709;
        break;
    case VPX_CS_BT_2020:
        frame.matrix = YuvFrame::Matrix::bt2020;
        break;
    case VPX_CS_SRGB:
        return std::nullopt;
    default: // unknown, BT.601, SMPTE 170M
        frame.matrix = YuvFrame::Matrix::bt601;
        break;
    }
    frame.fullRange = image.range == VPX_CR_FULL_RANGE;
    frame.width = static_cast<int>(image.d_w);
    frame.height = static_cast<int>(image.d_h);
    for (int i = 0; i < 3; ++i) {
        frame.planes[i] = image.planes[i];
        frame.strides[i] = image.stride[i];
    }
    return frame;
}

} // namespace

void ClipDecoder::CodecDeleter::operator()(vpx_codec_ctx* codec) const {
    vpx_codec_destroy(codec);
    delete codec;
}

ClipDecoder::ClipDecoder(std::vector<std::uint8_t> bytes, WebmVideoTrack track,
                         std::unique_ptr<vpx_codec_ctx, CodecDeleter> codec)
    : bytes_(std::move(bytes)), track_(std::move(track)), codec_(std::move(codec)) {}

ClipDecoder::~ClipDecoder() = default;

std::unique_ptr<ClipDecoder> ClipDecoder::open(const std::filesystem::path& file, std::string& why) {
    auto bytes = readWhole(file, why);
    if (!bytes) {
        return nullptr;
    }
    auto track = readWebmVideoTrack(*bytes, why);
    if (!track) {
        return nullptr;
    }
    // A loop starts at its first frame, so that must be a key frame the decoder can start from, of a sane size.
    const WebmVideoTrack::Frame& first = track->frames.front();
    vpx_codec_stream_info_t info{};
    info.sz = sizeof(info);
    if (vpx_codec_peek_stream_info(vpx_codec_vp9_dx(), bytes->data() + first.offset, static_cast<unsigned>(first.size),
                                   &info) != VPX_CODEC_OK ||
        !info.is_kf) {
        why = "its first frame is not a VP9 key frame";
        return nullptr;
    }
    if (info.w == 0 || info.h == 0 || info.w > kMaxSide || info.h > kMaxSide) {
        why = "its frames are " + std::to_string(info.w) + "x" + std::to_string(info.h);
        return nullptr;
    }
    std::unique_ptr<vpx_codec_ctx, CodecDeleter> codec(new vpx_codec_ctx_t{});
    vpx_codec_dec_cfg_t config{};
    config.threads = 1; // decodes on the caller's thread: libvpx starts workers only for more
    if (vpx_codec_dec_init(codec.get(), vpx_codec_vp9_dx(), &config, 0) != VPX_CODEC_OK) {
        why = std::string("the VP9 decoder does not start: ") + vpx_codec_error(codec.get());
        return nullptr;
    }
    return std::unique_ptr<ClipDecoder>(new ClipDecoder(std::move(*bytes), std::move(*track), std::move(codec)));
}

std::optional<ClipDecoder::Frame> ClipDecoder::next(std::string& why) {
    if (next_ >= track_.frames.size()) {
        next_ = 0;
    }
    const std::size_t index = next_;
    const WebmVideoTrack::Frame& f = track_.frames[index];
    const std::string which = "frame " + std::to_string(index);
    if (vpx_codec_decode(codec_.get(), bytes_.data() + f.offset, static_cast<unsigned>(f.size), nullptr, 0) !=
        VPX_CODEC_OK) {
        const char* detail = vpx_codec_error_detail(codec_.get());
        why = which + " does not decode: " + vpx_codec_error(codec_.get()) +
              (detail != nullptr ? std::string(" (") + detail + ")" : std::string());
        return std::nullopt;
    }
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(codec_.get(), &iterator);
    if (image == nullptr) {
        why = which + " gives no picture";
        return std::nullopt;
    }
    if (image->d_w > kMaxSide || image->d_h > kMaxSide) {
        why = which + " is " + std::to_string(image->d_w) + "x" + std::to_string(image->d_h);
        return std::nullopt;
    }
    const std::optional<YuvFrame> yuv = yuvFrame(*image);
    QImage picture = yuv ? videoFrameToImage(*yuv) : QImage();
    if (picture.isNull()) {
        why = which + " is in a layout that is not converted (format " + std::to_string(int(image->fmt)) +
              ", colour space " + std::to_string(int(image->cs)) + ")";
        return std::nullopt;
    }
    next_ = index + 1;
    return Frame{std::move(picture), index, f.start, f.duration};
}

} // namespace tavrin
