#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace tavrin {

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
    OnboardingAnimationView(QString resource, const std::filesystem::path& clip, const std::filesystem::path& poster,
                            const QString& accessibility, std::function<bool()> reduceMotion = {},
                            QWidget* parent = nullptr);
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
    void setUpPlayer(const std::filesystem::path& clip);
    void takeFrame(const QVideoFrame& frame);
    // The clip cannot be shown: drop the player, show the poster.
    void fallBack();
    void publishState();

    QString resource_;
    std::function<bool()> reduceMotion_;
    QImage poster_;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QImage frame_;
};

} // namespace tavrin
