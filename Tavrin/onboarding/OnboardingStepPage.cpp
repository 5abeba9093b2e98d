#include "Tavrin/onboarding/OnboardingStepPage.h"

namespace tavrin {

OnboardingStepPage::~OnboardingStepPage() {
    // The children go after this; nothing may reach them through the callbacks then.
    onAppear = nullptr;
    onDisappear = nullptr;
}

void OnboardingStepPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (onAppear) {
        onAppear();
    }
}

void OnboardingStepPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onDisappear) {
        onDisappear();
    }
}

} // namespace tavrin
