#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tavrin {

// A closed laptop seen from the front, glowing softly, with a "Working" light: the screen-dark step's picture when
// the bundle has neither its clip nor its poster. Animated, the glow breathes and the light blinks; still, both
// rest at their still values.
class ClosedLaptopView final : public QWidget {
public:
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 70;
    static constexpr double kStillGlow = 0.55;
    static constexpr double kStillDot = 1.0;

    explicit ClosedLaptopView(QWidget* parent = nullptr);
    ~ClosedLaptopView() override;

    // Starts the "breathe" and "blink" animations afresh, or drops them and shows the still state.
    void setAnimating(bool animating);

    double glowOpacity() const { return glowOpacity_; }
    double dotOpacity() const { return dotOpacity_; }
    // The running animation of that name ("breathe", "blink"), or null.
    QVariantAnimation* animation(const QString& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* makePulse(const QString& name, double from, double to, double* target);
    void removeAnimations();

    double glowOpacity_ = kStillGlow;
    double dotOpacity_ = kStillDot;
    QVariantAnimation* breathe_ = nullptr;
    QVariantAnimation* blink_ = nullptr;
};

} // namespace tavrin
