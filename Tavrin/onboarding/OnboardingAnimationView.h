#pragma once

#include "Tavrin/ports/Scheduler.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace tavrin {

class ClipDecoder;

// A looping, silent clip in a rounded box. Its frames are decoded on this thread (ClipDecoder: libwebm and libvpx,
// no decoder threads), turned into pictures on the CPU and painted by the view itself, so that the box's corners
// clip them and a grab shows them. Each frame is shown for its own duration on a frame clock that runs only while
// the clip plays. A decoder exists only while the clip is asked to play: play() makes one that starts at the
// beginning, pause() lets it go, and the first frame stays as the picture until the next play. When the clip is
// missing or cannot be decoded it shows its poster picture, or an empty rounded box when there is none; either way
// the box keeps its size and accessibility label.
class OnboardingAnimationView final : public QWidget {
public:
    // poster and empty: the clip is given up (or there is none); paused and playing: what the clip does.
    enum class State { empty, poster, paused, playing };

    // The file extension of the clips in the bundle (WebM with VP9 video, see scripts/make-onboarding-clips).
    static constexpr const char* kClipType = "webm";

    // resource: the clip's base name, as the ui tree reports it; clip and poster: its files, empty when absent.
    // scheduler is the frame clock; it must outlive the view.
    OnboardingAnimationView(QString resource, const std::filesystem::path& clip, const std::filesystem::path& poster,
                            const QString& accessibility, std::function<bool()> reduceMotion, Scheduler& scheduler,
                            QWidget* parent = nullptr);
    ~OnboardingAnimationView() override;

    // From the first frame: playing, unless the system asks to reduce motion (the first frame stays). Nothing
    // once the clip is given up.
    void play();
    // Stops the frame clock and releases the decoder; the clip's first frame is the picture until the next play().
    void pause();

    State state() const;
    const QString& resource() const { return resource_; }
    // The frame shown (the first one after a pause); null before the first play and once given up.
    const QImage& currentFrame() const { return frame_; }
    // When the frame shown starts within the loop, in milliseconds; 0 without a decoder.
    qint64 position() const;
    // Whether a decoder (the clip's player) exists.
    bool hasPlayer() const { return decoder_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A clip file that has not been given up on.
    bool hasClip() const;
    // Decodes and shows the next frame, and while playing sets the clock for the one after it.
    void showNextFrame();
    void scheduleFrame(std::chrono::microseconds after);
    void dropDecoder();
    // The clip cannot be played: its poster stands in for good.
    void giveUp(const std::string& why);
    void publishState();

    QString resource_;
    std::filesystem::path clip_;
    std::function<bool()> reduceMotion_;
    Scheduler& scheduler_;
    QImage poster_;
    std::unique_ptr<ClipDecoder> decoder_;
    QImage frame_;
    QImage firstFrame_;
    std::chrono::microseconds frameStart_{0};
    bool wantsToPlay_ = false;
    bool givenUp_ = false;
    Timer frameTimer_;
};

} // namespace tavrin
