#pragma once

#include "Tavrin/onboarding/OnboardingStep.h"
#include "Tavrin/onboarding/OnboardingStepViews.h"
#include "Tavrin/ports/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class QPropertyAnimation;
class QPushButton;

namespace tavrin {
class UmbraButton;
}

namespace tavrin {

class OnboardingPageDots;
class Preferences;

// Runs the walkthrough: one page per step above a bar with Back, the page dots and the primary button. The
// callbacks do nothing until the window around it sets them.
class OnboardingContainerViewController final : public QWidget {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 480;
    static constexpr int kContentHeight = 392;
    // A new page fades in over this long, unless the system asks to reduce motion.
    static constexpr std::chrono::milliseconds kFadeDuration{280};

    struct Dependencies {
        OnboardingStepContext steps;
        Preferences& preferences;
        Scheduler& scheduler;
        // Announces a step's title to assistive technologies (at high priority); may be empty.
        std::function<void(const QString&)> announce;
    };

    explicit OnboardingContainerViewController(Dependencies dependencies, QWidget* parent = nullptr);
    ~OnboardingContainerViewController() override;

    std::function<void()> onFinish = [] {};
    std::function<void()> onReachedFinale = [] {};
    std::function<void()> onLeftFinale = [] {};
    bool marksCompletionAtFinale = false;
    std::function<void(OnboardingStep, QWidget*)> onStepChanged;

    OnboardingStep currentStep() const { return currentStep_; }
    bool finaleShown() const { return finaleShown_; }
    QWidget* currentChild() const { return currentChild_; }
    // The step's page when it has been made.
    QWidget* stepView(OnboardingStep step) const {
        return views_[static_cast<std::size_t>(OnboardingSteps::index(step))].get();
    }
    QPushButton* backButton() const { return backButton_; }
    UmbraButton* primaryButton() const { return primaryButton_; }
    OnboardingPageDots* pageDots() const { return pageDots_; }
    // Whether a new page is still fading in.
    bool isFading() const { return fadeEnd_.active(); }

    // Each acts once, at once: a press while a page fades in ends that fade and moves on.
    void backTapped();
    void primaryTapped();
    // Shows the given step, bypassing the order (the tuning panel's jump).
    void jumpTo(OnboardingStep step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* viewFor(OnboardingStep step);
    void showCurrentStep();
    void fadeIn(QWidget* page);
    void finishFade();

    Dependencies deps_;
    bool finaleShown_ = false;
    OnboardingStep currentStep_ = OnboardingStep::welcome;
    std::array<std::unique_ptr<QWidget>, 4> views_;
    QWidget* contentContainer_ = nullptr;
    QPushButton* backButton_ = nullptr;
    OnboardingPageDots* pageDots_ = nullptr;
    UmbraButton* primaryButton_ = nullptr;
    QWidget* currentChild_ = nullptr;
    QPointer<QPropertyAnimation> fade_;
    // Ends the fade on the scheduler's time.
    Timer fadeEnd_;
    // A page chosen before the window was shown fades in when it shows, not while nobody can see it.
    bool fadeWhenShown_ = false;
};

} // namespace tavrin
