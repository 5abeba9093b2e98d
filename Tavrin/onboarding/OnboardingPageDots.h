#pragma once

#include <QWidget>

namespace tavrin {

// A row of dots, one per step, the active one drawn as a wider pill.
class OnboardingPageDots final : public QWidget {
public:
    static constexpr int kDotSize = 6;
    static constexpr int kActiveWidth = 18;
    static constexpr int kGap = 7;

    explicit OnboardingPageDots(int count, QWidget* parent = nullptr);

    int count() const { return count_; }
    int active() const { return active_; }
    // Below 1 or unchanged: ignored. The active dot is pulled back inside the new count.
    void setCount(int count);
    // Clamped to the dots there are.
    void setActive(int index);

    static int widthFor(int count) { return (count - 1) * (kDotSize + kGap) + kActiveWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    int count_ = 1;
    int active_ = 0;
};

} // namespace tavrin
