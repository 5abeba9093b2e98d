#pragma once

#include <QPixmap>
#include <QWidget>

#include <filesystem>

namespace tavrin {

// A looping clip in a rounded box. Until playback joins, it shows the clip's poster picture, or an empty rounded
// box when there is none; either way the box keeps its size and accessibility label.
class OnboardingAnimationView final : public QWidget {
public:
    enum class State { poster, empty };

    OnboardingAnimationView(std::filesystem::path clip, const std::filesystem::path& poster,
                            const QString& accessibility, QWidget* parent = nullptr);

    State state() const { return poster_.isNull() ? State::empty : State::poster; }
    const std::filesystem::path& clip() const { return clip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path clip_;
    QPixmap poster_;
};

} // namespace tavrin
