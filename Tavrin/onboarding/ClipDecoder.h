#pragma once

#include "Tavrin/onboarding/WebmVideoTrack.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct vpx_codec_ctx;

namespace tavrin {

// A WebM file's VP9 frames as pictures, in order and looping, each with its time and duration. The file is read
// whole into memory (a clip is tens of kilobytes; a larger file than kMaxFileBytes is refused) and demuxed at
// open; frames are decoded one at a time on the calling thread by libvpx with one thread, so no decoder thread
// exists. A file that is missing, too large, cut short or malformed, whose video is not VP9 or whose frame does not
// decode gives a failure with its reason, never an exception.
class ClipDecoder {
public:
    static constexpr std::uintmax_t kMaxFileBytes = 8u << 20;
    // The largest picture side: far beyond a clip's, short of what a hostile header could make the decoder allocate.
    static constexpr unsigned kMaxSide = 4096;

    struct Frame {
        QImage picture;
        std::size_t index = 0;
        std::chrono::microseconds start{0}; // from the loop's start
        std::chrono::microseconds duration{0};
    };

    // The file's clip, ready to decode its first frame; null with why when it cannot be.
    static std::unique_ptr<ClipDecoder> open(const std::filesystem::path& file, std::string& why);
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder&) = delete;
    ClipDecoder& operator=(const ClipDecoder&) = delete;

    // The next frame, the first again after the last; nothing with why when it does not decode.
    std::optional<Frame> next(std::string& why);
    // The next frame is the first.
    void rewind() { next_ = 0; }

    std::size_t frameCount() const { return track_.frames.size(); }
    std::chrono::microseconds loopDuration() const { return track_.loopDuration(); }

private:
    struct CodecDeleter {
        void operator()(vpx_codec_ctx* codec) const;
    };
    ClipDecoder(std::vector<std::uint8_t> bytes, WebmVideoTrack track, std::unique_ptr<vpx_codec_ctx, CodecDeleter>);

    std::vector<std::uint8_t> bytes_;
    WebmVideoTrack track_;
    std::unique_ptr<vpx_codec_ctx, CodecDeleter> codec_;
    std::size_t next_ = 0;
};

} // namespace tavrin
