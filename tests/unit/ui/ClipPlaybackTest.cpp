// The walkthrough's clip playback: the decoder refuses every file that is not a whole VP9 clip with its reason and
// without a crash, decodes on the caller's thread alone and loops back to its first frame; the view shows each frame
// for its own time on the injected clock, comes back to frame 0 after the loop, runs no timer while paused or still,
// and shows its poster for a clip that cannot be played.

#include "Tavrin/onboarding/ClipDecoder.h"
#include "Tavrin/onboarding/OnboardingAnimationView.h"
#include "Tavrin/onboarding/WebmVideoTrack.h"
#include "fakes/TestDirectories.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/VirtualTime.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::filesystem::path committed(const char* name) {
    return testing::sourceDirectory() / "resources/onboarding" / name;
}

Bytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The committed option clip with its bytes changed.
Bytes optionClip(const std::function<void(Bytes&)>& change = {}) {
    Bytes bytes = readBytes(committed("tavrin-option.webm"));
    if (change) {
        change(bytes);
    }
    return bytes;
}

Bytes::iterator find(Bytes& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
}

// A frame of the committed clip, as its container places it.
WebmVideoTrack::Frame frameOf(const Bytes& bytes, std::size_t index) {
    std::string why;
    const auto track = readWebmVideoTrack(bytes, why);
    return track && index < track->frames.size() ? track->frames[index] : WebmVideoTrack::Frame{};
}

// One way a clip file can be wrong: how it is made, the reason it is refused with, and the frame whose decoding
// fails (-1: it does not open).
struct BadClip {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
    int failingFrame = -1;
};

std::vector<BadClip> badClips() {
    const std::size_t size = optionClip().size();
    const auto cut = [](std::size_t length) {
        return [length](const std::filesystem::path& file) {
            Bytes bytes = optionClip();
            bytes.resize(std::min(length, bytes.size()));
            writeBytes(file, bytes);
        };
    };
    return {
        {"missing", [](const std::filesystem::path&) {}, "no such file"},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, "not a file"},
        {"empty", [](const std::filesystem::path& file) { writeBytes(file, {}); }, "not a WebM file"},
        {"text", [](const std::filesystem::path& file) { std::ofstream(file) << "not a clip"; }, "not a WebM file"},
        {"noise",
         [](const std::filesystem::path& file) {
             Bytes bytes;
             for (int i = 0; i < 4096; ++i) {
                 bytes.push_back(static_cast<std::uint8_t>((i * 7919) & 0xff));
             }
             writeBytes(file, bytes);
         },
         "not a WebM file"},
        {"larger than a clip can be",
         [](const std::filesystem::path& file) {
             writeBytes(file, optionClip());
             std::filesystem::resize_file(file, ClipDecoder::kMaxFileBytes + 1);
         },
         "more than a clip's"},
        {"cut in its header", cut(40), "cut short"},
        {"cut in its first frame", cut(frameOf(optionClip(), 0).offset + 100), "cut short"},
        {"cut a third in", cut(size / 3), "cut short"},
        {"cut two thirds in", cut(2 * size / 3), "cut short"},
        {"its last byte missing", cut(size - 1), "cut short"},
        {"VP8, not VP9",
         [](const std::filesystem::path& file) {
             writeBytes(file, optionClip([](Bytes& b) { find(b, "V_VP9")[4] = '8'; }));
         },
         "not VP9"},
        {"no video track",
         [](const std::filesystem::path& file) {
             // The track's type (an EBML element 0x83 of one byte) made audio.
             writeBytes(file, optionClip([](Bytes& b) {
                            const std::uint8_t video[] = {0x83, 0x81, 0x01};
                            const auto type = std::search(b.begin(), b.end(), std::begin(video), std::end(video));
                            if (type != b.end()) {
                                type[2] = 0x02;
                            }
                        }));
         },
         "no video track"},
        {"its first frame garbled",
         [](const std::filesystem::path& file) {
             writeBytes(file, optionClip([](Bytes& b) {
                            const auto first = frameOf(b, 0);
                            std::fill_n(b.begin() + std::ptrdiff_t(first.offset), 8, 0);
                        }));
         },
         "not a VP9 key frame"},
        {"a frame in the middle garbled",
         [](const std::filesystem::path& file) {
             writeBytes(file, optionClip([](Bytes& b) {
                            const auto middle = frameOf(b, 45);
                            std::fill_n(b.begin() + std::ptrdiff_t(middle.offset), middle.size, 0);
                        }));
         },
         "frame 45 does not decode", 45},
    };
}

// The threads of this process.
std::size_t threadCount() {
    return std::size_t(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

TEST(ClipDecoder, EveryFileThatIsNotAWholeVp9ClipIsRefusedWithItsReason) {
    TempDir dir{"tavrin-bad-clips"};
    int n = 0;
    for (const BadClip& bad : badClips()) {
        SCOPED_TRACE(bad.name);
        const auto file = dir.path() / ("clip-" + std::to_string(n++) + ".webm");
        bad.make(file);
        std::string why;
        const auto decoder = ClipDecoder::open(file, why);
        if (bad.failingFrame < 0) {
            EXPECT_EQ(decoder, nullptr);
            EXPECT_NE(why.find(bad.reason), std::string::npos) << why;
            continue;
        }
        ASSERT_NE(decoder, nullptr) << why;
        for (int i = 0; i < bad.failingFrame; ++i) {
            ASSERT_TRUE(decoder->next(why)) << i << ": " << why;
        }
        EXPECT_FALSE(decoder->next(why));
        EXPECT_NE(why.find(bad.reason), std::string::npos) << why;
    }
}

TEST(ClipDecoder, DecodesOnItsCallersThreadAndLoopsBackToItsFirstFrame) {
    const std::size_t threads = threadCount();
    std::string why;
    const auto decoder = ClipDecoder::open(committed("tavrin-option.webm"), why);
    ASSERT_NE(decoder, nullptr) << why;
    ASSERT_EQ(decoder->frameCount(), 90u);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(decoder->loopDuration()), 3000ms);
    QImage first;
    std::chrono::microseconds sum{0};
    for (std::size_t i = 0; i < decoder->frameCount(); ++i) {
        const auto frame = decoder->next(why);
        ASSERT_TRUE(frame) << why;
        ASSERT_EQ(frame->index, i);
        EXPECT_EQ(frame->start, sum) << i;
        EXPECT_GT(frame->duration, 30ms);
        EXPECT_LT(frame->duration, 35ms);
        sum += frame->duration;
        if (i == 0) {
            first = frame->picture;
        }
    }
    EXPECT_EQ(sum, decoder->loopDuration());
    EXPECT_EQ(threadCount(), threads) << "the decoder started threads of its own";
    const auto again = decoder->next(why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->index, 0u);
    EXPECT_EQ(again->start, 0us);
    EXPECT_TRUE(again->picture == first) << "the loop's second start is not its first";
    ASSERT_TRUE(decoder->next(why));
    decoder->rewind();
    EXPECT_EQ(decoder->next(why)->index, 0u);
}

struct ClipViewTest : ::testing::Test {
    int argc = 1;
    char name[24] = "clip_view";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
    testing::VirtualTime time;
    bool reduceMotion = false;

    std::unique_ptr<OnboardingAnimationView> view(const std::filesystem::path& clip,
                                                  const std::filesystem::path& poster = {}) {
        auto v = std::make_unique<OnboardingAnimationView>(
            QStringLiteral("tavrin-option"), clip, poster, QStringLiteral("clip"), [this] { return reduceMotion; },
            time);
        v->setFixedSize(260, 113);
        return v;
    }
    static QImage drawn(OnboardingAnimationView& v) {
        QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        v.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(ClipViewTest, EachFrameIsShownForItsOwnTimeAndTheLoopComesBackToFrameZero) {
    std::string why;
    const auto expected = ClipDecoder::open(committed("tavrin-option.webm"), why);
    ASSERT_NE(expected, nullptr) << why;
    std::vector<ClipDecoder::Frame> frames;
    for (std::size_t i = 0; i < expected->frameCount(); ++i) {
        frames.push_back(*expected->next(why));
    }
    const auto clip = view(committed("tavrin-option.webm"));
    clip->play();
    EXPECT_EQ(clip->state(), OnboardingAnimationView::State::playing);
    EXPECT_EQ(time.pendingTimers(), 1u);
    EXPECT_TRUE(clip->currentFrame() == frames[0].picture);
    // Just before each frame's time the one before it is still shown; at its time it is.
    std::chrono::microseconds now{0};
    for (std::size_t i = 1; i <= frames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::chrono::microseconds due = i < frames.size() ? frames[i].start : expected->loopDuration();
        time.advance(due - 1us - now);
        EXPECT_TRUE(clip->currentFrame() == frames[i - 1].picture);
        time.advance(1us);
        now = due;
        const ClipDecoder::Frame& shown = frames[i % frames.size()];
        EXPECT_EQ(clip->position(), std::chrono::duration_cast<std::chrono::milliseconds>(shown.start).count());
        ASSERT_TRUE(clip->currentFrame() == shown.picture);
        ASSERT_EQ(time.pendingTimers(), 1u) << "one frame clock, no more";
    }
    EXPECT_EQ(clip->position(), 0) << "the loop came back to its start";
}

TEST_F(ClipViewTest, NoTimerRunsWhilePausedStillOrGone) {
    auto clip = view(committed("tavrin-option.webm"));
    EXPECT_EQ(time.pendingTimers(), 0u) << "before the first play";
    clip->play();
    time.advance(500ms);
    const QImage first = clip->currentFrame();
    clip->pause();
    EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_FALSE(clip->hasPlayer());
    const qint64 shown = clip->currentFrame().cacheKey();
    time.advance(10s);
    EXPECT_EQ(clip->currentFrame().cacheKey(), shown) << "a paused clip moved";

    reduceMotion = true;
    clip->play();
    EXPECT_EQ(clip->state(), OnboardingAnimationView::State::paused);
    EXPECT_EQ(time.pendingTimers(), 0u) << "a still has no clock";
    EXPECT_FALSE(clip->hasPlayer()) << "nor a decoder";

    reduceMotion = false;
    clip->play();
    clip->play(); // again from the start: still one clock
    EXPECT_EQ(time.pendingTimers(), 1u);
    EXPECT_EQ(clip->position(), 0);
    clip.reset();
    EXPECT_EQ(time.pendingTimers(), 0u) << "a view gone with its clock set";
    (void)first;
}

TEST_F(ClipViewTest, AClipThatCannotBePlayedShowsItsPosterWithoutAClock) {
    TempDir dir{"tavrin-bad-clip-views"};
    const QImage poster(QString::fromStdString(committed("tavrin-option.png").string()));
    ASSERT_FALSE(poster.isNull());
    int n = 0;
    for (const BadClip& bad : badClips()) {
        SCOPED_TRACE(bad.name);
        const auto file = dir.path() / ("clip-" + std::to_string(n++) + ".webm");
        bad.make(file);
        const auto clip = view(file, committed("tavrin-option.png"));
        clip->play();
        // A frame that fails in the loop fails when its time comes.
        for (int i = 0; i < bad.failingFrame; ++i) {
            ASSERT_EQ(clip->state(), OnboardingAnimationView::State::playing);
            time.advance(34ms);
        }
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::poster);
        EXPECT_EQ(time.pendingTimers(), 0u);
        EXPECT_FALSE(clip->hasPlayer());
        EXPECT_TRUE(clip->currentFrame().isNull());
        const QImage image = drawn(*clip);
        const QRgb middle = image.pixel(130, 56);
        const QRgb expected = poster.pixel(260, 113);
        EXPECT_LE(std::abs(qRed(middle) - qRed(expected)) + std::abs(qGreen(middle) - qGreen(expected)) +
                      std::abs(qBlue(middle) - qBlue(expected)),
                  12)
            << "the poster is not what is drawn";
        clip->play();
        EXPECT_EQ(clip->state(), OnboardingAnimationView::State::poster) << "a clip given up stays given up";
        EXPECT_EQ(time.pendingTimers(), 0u);
    }
}

} // namespace
} // namespace tavrin
