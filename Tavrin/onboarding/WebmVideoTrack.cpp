#include "Tavrin/onboarding/WebmVideoTrack.h"

#include <webm/buffer_reader.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>

namespace tavrin {

namespace {

// A status of our own that stops the parser: an element that runs past the end of the file.
constexpr std::int32_t kPastTheEnd = 1;

struct Track {
    std::uint64_t number = 0;
    std::string codec;
    bool encoded = false;              // compressed or encrypted blocks, which a decoder cannot take as they are
    std::uint64_t defaultDuration = 0; // ns, 0 when absent
};

struct RawFrame {
    std::uint64_t track = 0;
    std::int64_t time = 0; // in the segment's timecode units
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Collects the video tracks and every frame's place and time; the frames' bytes stay in the file's buffer.
class Collector final : public webm::Callback {
public:
    explicit Collector(std::uint64_t fileSize) : fileSize_(fileSize) {}

    webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override {
        // Checked before the parser sizes a buffer for the element's body: a size past the file's end is a cut or
        // malformed file, never an allocation.
        if (metadata.size != webm::kUnknownElementSize && metadata.position != webm::kUnknownElementPosition &&
            metadata.header_size != webm::kUnknownHeaderSize &&
            (metadata.position + metadata.header_size > fileSize_ ||
             metadata.size > fileSize_ - metadata.position - metadata.header_size)) {
            return webm::Status(kPastTheEnd);
        }
        switch (metadata.id) {
        case webm::Id::kCues:
        case webm::Id::kChapters:
        case webm::Id::kTags:
            *action = webm::Action::kSkip;
            break;
        default:
            *action = webm::Action::kRead;
            break;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override {
        docType_ = ebml.doc_type.value();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
        timecodeScale_ = info.timecode_scale.value();
        if (info.duration.is_present()) {
            duration_ = info.duration.value();
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override {
        if (entry.track_type.value() == webm::TrackType::kVideo) {
            tracks_.push_back(Track{entry.track_number.value(), entry.codec_id.value(),
                                    !entry.content_encodings.value().encodings.empty(),
                                    entry.default_duration.value()});
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                webm::Action* action) override {
        clusterTime_ = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override {
        return blockBegins(block, action);
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override {
        return blockBegins(block, action);
    }

    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                         std::uint64_t* bytesRemaining) override {
        frames_.push_back(RawFrame{blockTrack_, blockTime_, static_cast<std::size_t>(metadata.position),
                                   static_cast<std::size_t>(metadata.size)});
        return Skip(reader, bytesRemaining);
    }

    std::optional<WebmVideoTrack> track(std::string& why) const;

private:
    webm::Status blockBegins(const webm::Block& block, webm::Action* action) {
        blockTrack_ = block.track_number;
        // The cluster's time is unsigned and the block's a signed 16-bit offset from it.
        if (clusterTime_ > std::uint64_t(std::numeric_limits<std::int64_t>::max() / 2)) {
            return webm::Status(webm::Status::kInvalidElementValue);
        }
        blockTime_ = static_cast<std::int64_t>(clusterTime_) + block.timecode;
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    std::uint64_t fileSize_;
    std::string docType_;
    std::uint64_t timecodeScale_ = 1'000'000;
    double duration_ = 0;
    std::vector<Track> tracks_;
    std::vector<RawFrame> frames_;
    std::uint64_t clusterTime_ = 0;
    std::uint64_t blockTrack_ = 0;
    std::int64_t blockTime_ = 0;
};

std::optional<WebmVideoTrack> Collector::track(std::string& why) const {
    if (docType_ != "webm" && docType_ != "matroska") {
        why = "not a WebM file (document type \"" + docType_ + "\")";
        return std::nullopt;
    }
    const Track* vp9 = nullptr;
    for (const Track& t : tracks_) {
        if (t.codec == "V_VP9" && !t.encoded) {
            vp9 = &t;
            break;
        }
    }
    if (vp9 == nullptr) {
        why = tracks_.empty()           ? "no video track"
              : tracks_.front().encoded ? "its video track's blocks are compressed or encrypted"
                                        : "its video is " + tracks_.front().codec + ", not VP9";
        return std::nullopt;
    }
    // Times in the segment's units become microseconds from the first frame; beyond a year is refused as malformed
    // rather than overflowing.
    const double usPerUnit = static_cast<double>(timecodeScale_) / 1000.0;
    constexpr double kLongest = 3.2e13;
    const auto microseconds = [&](double units) { return std::chrono::microseconds(std::llround(units * usPerUnit)); };
    WebmVideoTrack track;
    std::int64_t first = 0;
    for (const RawFrame& f : frames_) {
        if (f.track != vp9->number) {
            continue;
        }
        // The parser reports a frame before reading it; only a whole document gets here, but a frame is never
        // taken from beyond the buffer whatever the parser let through.
        if (f.offset > fileSize_ || f.size > fileSize_ - f.offset) {
            why = "a frame runs past the end of the file (cut short)";
            return std::nullopt;
        }
        if (track.frames.empty()) {
            first = f.time;
        }
        const double since = static_cast<double>(f.time - first);
        const WebmVideoTrack::Frame frame{f.offset, f.size, microseconds(since), {}};
        if (since * usPerUnit > kLongest || (!track.frames.empty() && frame.start <= track.frames.back().start)) {
            why = "its frames' times do not advance";
            return std::nullopt;
        }
        if (!track.frames.empty()) {
            track.frames.back().duration = frame.start - track.frames.back().start;
        }
        track.frames.push_back(frame);
    }
    if (track.frames.empty()) {
        why = "its video track has no frame";
        return std::nullopt;
    }
    // The last frame lasts the track's frame duration, else until the segment's end, else as long as the one
    // before it (a second for a single still).
    WebmVideoTrack::Frame& last = track.frames.back();
    const double end = duration_ - static_cast<double>(first);
    if (vp9->defaultDuration > 0 && vp9->defaultDuration / 1000 < std::uint64_t(kLongest)) {
        last.duration = std::chrono::microseconds(std::int64_t(vp9->defaultDuration / 1000));
    } else if (end * usPerUnit < kLongest && microseconds(end) > last.start) {
        last.duration = microseconds(end) - last.start;
    } else if (track.frames.size() > 1) {
        last.duration = track.frames[track.frames.size() - 2].duration;
    } else {
        last.duration = std::chrono::seconds(1);
    }
    last.duration = std::max(last.duration, std::chrono::microseconds(1000));
    return track;
}

} // namespace

std::optional<WebmVideoTrack> readWebmVideoTrack(const std::vector<std::uint8_t>& bytes, std::string& why) {
    // Every EBML document starts with its header's ID.
    constexpr std::uint8_t kEbmlId[] = {0x1a, 0x45, 0xdf, 0xa3};
    if (bytes.size() < sizeof(kEbmlId) || !std::equal(std::begin(kEbmlId), std::end(kEbmlId), bytes.begin())) {
        why = "not a WebM file (no EBML header)";
        return std::nullopt;
    }
    // libwebm may throw (std::bad_alloc); nothing leaves this module but the answer.
    try {
        Collector collector(bytes.size());
        webm::BufferReader reader(bytes);
        webm::WebmParser parser;
        const webm::Status status = parser.Feed(&collector, &reader);
        if (!status.completed_ok()) {
            why = status.code == webm::Status::kEndOfFile ? "the file ends in the middle of an element (cut short)"
                  : status.code == kPastTheEnd            ? "an element runs past the end of the file (cut short)"
                  : status.code == webm::Status::kOkPartial
                      ? "the file ends early"
                      : "not a well-formed WebM file (parser status " + std::to_string(status.code) + ")";
            return std::nullopt;
        }
        return collector.track(why);
    } catch (const std::exception& e) {
        why = std::string("the parser failed: ") + e.what();
        return std::nullopt;
    }
}

} // namespace tavrin
