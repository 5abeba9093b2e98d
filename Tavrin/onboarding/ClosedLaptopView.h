#pragma once

#include <QWidget>

namespace tavrin {

// A closed laptop seen from the front, glowing softly, with a "Working" light: the screen-dark step's picture when
// the bundle has neither its clip nor its poster. Drawn in its still state.
class ClosedLaptopView final : public QWidget {
public:
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 70;

    explicit ClosedLaptopView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrin
