#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <filesystem>
#include <vector>

class QLabel;

namespace tavrin {

// The little window under the menu-bar icon at the walkthrough's end: a dark rounded body with an arrow on its top
// edge pointing up at the icon (on its bottom edge, pointing down, for a bar at the bottom of the screen), holding the
// orb and "Tavrin lives up here". It takes no focus and stays until its presenter closes it: clicks elsewhere do not
// dismiss it.
class OnboardingFinalePopover final : public QWidget {
public:
    static constexpr const char* kText = "Tavrin lives up here";
    static constexpr int kArrowHeight = 9;
    static constexpr int kArrowWidth = 18;
    // The body keeps this far from the screen's edges, as the platform shifts a popover that would stick out.
    static constexpr int kScreenMargin = 8;

    explicit OnboardingFinalePopover(const std::filesystem::path& resourcesDirectory);

    // Places the popover below the button, its arrow's tip on the button's bottom centre, or, where the screen ends
    // below the button, above it pointing down; the body is kept on the screen.
    void place(const QRect& button, const QRect& screen);
    // Where the arrow's tip is, in the popover's coordinates.
    QPoint arrowTip() const { return {arrowX_, arrowOnTop_ ? 0 : height()}; }
    bool pointsUp() const { return arrowOnTop_; }
    // The window that keeps the keyboard: a platform that activates the popover anyway has it handed back.
    void setKeyWindow(QWidget* window) { keyWindow_ = window; }
    QLabel* orb() const { return orb_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();

    QPointer<QWidget> keyWindow_;
    QLabel* orb_ = nullptr;
    QLabel* label_ = nullptr;
    int arrowX_ = 0;
    bool arrowOnTop_ = true;
};

} // namespace tavrin
