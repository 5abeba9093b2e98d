#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tavrin {

// A closed laptop seen from the front, glowing softly, with a "Working" light: the screen-dark step's picture when
// the bundle has neither its clip nor its poster. Animated, the glow breathes and the light blinks; still, both
// rest at their still values. The glow reaches 10 below the view's bottom edge, so it is drawn by a sibling under the
// view (a widget cannot draw outside itself) that follows the view's place.
class ClosedLaptopView final : public QWidget {
public:
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 70;
    // The glow's box in the view's coordinates.
    static constexpr QRect kGlow{(kWidth - 150) / 2, kHeight - 16, 150, 26};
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
    // The widget the glow is drawn in, once the view has a parent.
    QWidget* glow() const { return glow_.data(); }
    void paintGlow(QPainter& painter, const QRectF& box) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeGlow();

    QVariantAnimation* makePulse(const QString& name, double from, double to, double* target);
    void removeAnimations();

    double glowOpacity_ = kStillGlow;
    double dotOpacity_ = kStillDot;
    QVariantAnimation* breathe_ = nullptr;
    QVariantAnimation* blink_ = nullptr;
    QPointer<QWidget> glow_;
};

} // namespace tavrin
