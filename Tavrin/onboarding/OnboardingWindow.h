#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace tavrin {

// The walkthrough's window, in a run and in a tuning run: it moves when its background is dragged (the pages and
// the bar pass the presses they do not use up to it) and says when it closes.
class OnboardingWindow final : public QWidget {
public:
    // willClose runs once, on the first close; it may be empty.
    explicit OnboardingWindow(std::function<void()> willClose = {});

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> willClose_;
    std::optional<QPoint> dragOffset_;
};

} // namespace tavrin
