#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The VP9 video of a WebM file held in memory: its frames in the file's order, each a span of the file's bytes with
// when it is shown from the start of the clip and for how long.
struct WebmVideoTrack {
    struct Frame {
        std::size_t offset = 0;
        std::size_t size = 0;
        std::chrono::microseconds start{0};
        std::chrono::microseconds duration{0};
    };
    std::vector<Frame> frames;

    std::chrono::microseconds loopDuration() const {
        return frames.empty() ? std::chrono::microseconds{0} : frames.back().start + frames.back().duration;
    }
};

// Demuxes a whole WebM (or Matroska) file with libwebm's parser. Nothing when the bytes are not one complete
// document (a file cut short is refused, as is an element claiming more bytes than the file has), there is no VP9
// video track, it has no frame or its frames' times do not advance; why then says which.
std::optional<WebmVideoTrack> readWebmVideoTrack(const std::vector<std::uint8_t>& bytes, std::string& why);

} // namespace tavrin
