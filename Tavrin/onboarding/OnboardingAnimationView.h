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

// A looping, silent clip in a rounded box. The clip plays through Qt Multimedia into a video sink whose frames the
// view paints itself, so that the box's corners clip them and a grab shows them. When the clip is missing or cannot
// be decoded it shows its poster picture, or an empty rounded box when there is none; either way the box keeps its
// size and accessibility label. Loading and decoding happen off the main thread; a failure arrives as a signal.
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
    // without a player.
    void play();
    void pause();

    State state() const;
    const QString& resource() const { return resource_; }
    // The latest decoded frame; null before the first one and without a player.
    const QImage& currentFrame() const { return frame_; }
    // The player's position in milliseconds; 0 without a player.
    qint64 position() const;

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
    bool rewindPending_ = false;
    bool wantsToPlay_ = false;
    // Fresh players left to try after an error (renewed by every decoded frame); -1 once the clip is given up.
    int retriesLeft_ = 2;
    std::uint64_t retryTimer_ = 0;
};

} // namespace tavrin
