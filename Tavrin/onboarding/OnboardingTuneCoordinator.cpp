#include "Tavrin/onboarding/OnboardingTuneCoordinator.h"

#include "Tavrin/onboarding/OnboardingWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace tavrin {

OnboardingTuneCoordinator::OnboardingTuneCoordinator(OnboardingContainerViewController::Dependencies dependencies)
    : window_(std::make_unique<OnboardingWindow>()) {
    window_->setWindowTitle(QString::fromUtf8(kTitle));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    container_ = new OnboardingContainerViewController(std::move(dependencies), window_.get());
    layout->addWidget(container_);
    window_->setFixedSize(OnboardingContainerViewController::kWidth, OnboardingContainerViewController::kHeight);
}

// The container's callbacks reach the panel, a member: both go with this object.
OnboardingTuneCoordinator::~OnboardingTuneCoordinator() {
    container_->onStepChanged = nullptr;
    panel_.onJump = nullptr;
}

void OnboardingTuneCoordinator::show() {
    // 80 right of the visible left edge, 60 below the visible top.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.x() + 80, area.y() + 60);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    container_->setFocus();

    panel_.onJump = [container = container_](OnboardingStep step) { container->jumpTo(step); };
    panel_.show(window_.get());
    container_->onStepChanged = [this](OnboardingStep step, QWidget* page) { panel_.showKnobs(step, page); };
    panel_.showKnobs(container_->currentStep(), container_->currentChild());
}

} // namespace tavrin
