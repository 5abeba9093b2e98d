#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace tavrin {

class Scheduler;

// A looping, silent clip in a rounded box. The clip plays through Qt Multimedia into a video sink whose frames are
// turned into pictures on the CPU and painted by the view itself, so that the box's corners clip them and a grab shows
// them. A player exists only while the clip is asked to play: play() makes one that starts at the beginning, pause()
// lets it go with its decoder and threads, and the first frame stays as the picture until the next play. When the
// clip is missing or cannot be decoded it shows its poster picture, or an empty rounded box when there is none; either
// way the box keeps its size and accessibility label. Loading and decoding happen off the main thread; a failure
// arrives as a signal.
class OnboardingAnimationView final : public QWidget {
public:
    // poster and empty: no player; paused and playing: what the player does.
    enum class State { empty, poster, paused, playing };

    // The file extension of the clips in the bundle (WebM with VP9 video, see scripts/make-onboarding-clips).
    static constexpr const char* kClipType = "webm";

    // resource: the clip's base name, as the ui tree reports it; clip and poster: its files, empty when absent.
    // scheduler times the retry after a stream error (a QTimer without one); it must outlive the view.
    OnboardingAnimationView(QString resource, const std::filesystem::path& clip, const std::filesystem::path& poster,
                            const QString& accessibility, std::function<bool()> reduceMotion = {},
                            Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~OnboardingAnimationView() override;

    // From the first frame: playing, unless the system asks to reduce motion (the first frame stays). Nothing
    // once the clip is given up.
    void play();
    // Stops and releases the player; the clip's first frame is the picture until the next play().
    void pause();

    State state() const;
    const QString& resource() const { return resource_; }
    // The latest decoded frame (the first one after a pause); null before the first one and once given up.
    const QImage& currentFrame() const { return frame_; }
    // The player's position in milliseconds; 0 without a player.
    qint64 position() const;
    // Whether a player (with its pipeline) exists.
    bool hasPlayer() const { return player_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A clip file that has not been given up on.
    bool hasClip() const;
    void setUpPlayer();
    void dropPlayer();
    void takeFrame(const QVideoFrame& frame);
    // The player stopped with an error: try a fresh one, or when the tries are spent show the poster for good.
    void failed(const QString& why);
    void cancelRetry();
    void rewind();
    void publishState();

    QString resource_;
    std::filesystem::path clip_;
    std::function<bool()> reduceMotion_;
    Scheduler* scheduler_ = nullptr;
    QImage poster_;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QImage frame_;
    QImage firstFrame_;
    bool awaitingFirstFrame_ = false;
    std::uint64_t players_ = 0; // how many were made: tells the current one's frames from a released one's
    bool rewindPending_ = false;
    bool wantsToPlay_ = false;
    // Fresh players left to try after an error (renewed by every decoded frame); -1 once the clip is given up.
    int retriesLeft_ = 2;
    bool retryPending_ = false;
    std::uint64_t retryTimer_ = 0;
};

} // namespace tavrin
