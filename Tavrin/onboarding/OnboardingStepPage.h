#pragma once

#include <QWidget>

#include <functional>

namespace tavrin {

// A step's page that tells when it comes on screen and when it has left it, for the steps whose pictures move
// only while they are seen.
class OnboardingStepPage final : public QWidget {
public:
    using QWidget::QWidget;
    ~OnboardingStepPage() override;

    std::function<void()> onAppear;
    std::function<void()> onDisappear;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace tavrin
