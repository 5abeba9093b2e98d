#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tavrin {

// A row of dots, one per step, the active one drawn as a wider pill. A change of the active dot slides the pill
// over unless the system asks to reduce motion.
class OnboardingPageDots final : public QWidget {
public:
    static constexpr int kDotSize = 6;
    static constexpr int kActiveWidth = 18;
    static constexpr int kGap = 7;
    // How long the pill takes to move to its new dot.
    static constexpr int kMoveMilliseconds = 250;

    // reduceMotion may be empty (motion allowed).
    explicit OnboardingPageDots(int count, std::function<bool()> reduceMotion = {}, QWidget* parent = nullptr);
    ~OnboardingPageDots() override;

    int count() const { return count_; }
    int active() const { return active_; }
    // Below 1 or unchanged: ignored. The active dot is pulled back inside the new count; no animation.
    void setCount(int count);
    // Clamped to the dots there are.
    void setActive(int index);
    // Whether the pill is still moving.
    bool isMoving() const;
    // Puts the pill on its dot at once.
    void finishMoving();

    static int widthFor(int count) { return (count - 1) * (kDotSize + kGap) + kActiveWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    std::function<bool()> reduceMotion_;
    int count_ = 1;
    int active_ = 0;
    // Where the pill comes from while it moves, and how far it got (0 to 1).
    int from_ = 0;
    double progress_ = 1;
    QVariantAnimation* move_ = nullptr;
};

} // namespace tavrin
