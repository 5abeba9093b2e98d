#include "Tavrin/onboarding/OnboardingWindowController.h"

#include "Tavrin/onboarding/OnboardingWindow.h"
#include "Tavrin/os/FreedHeap.h"
#include "Tavrin/windows/AppWindowStyle.h"

#include <QVBoxLayout>

#include <utility>

namespace tavrin {

OnboardingWindowController::OnboardingWindowController(Mode mode,
                                                       OnboardingContainerViewController::Dependencies dependencies,
                                                       std::function<void()> onClosed,
                                                       std::function<StatusItemAnchoring*()> anchor)
    : mode_(mode), finale_(std::make_unique<OnboardingFinalePresenter>(std::move(anchor), dependencies.scheduler,
                                                                       dependencies.steps.resourcesDirectory)),
      onClosed_(std::move(onClosed)) {
    auto* window = new OnboardingWindow([this] { windowWillClose(); });
    window->setWindowTitle(QString::fromUtf8(kTitle));
    // Closable only: no minimise or zoom.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    container_ = new OnboardingContainerViewController(std::move(dependencies), window);
    container_->marksCompletionAtFinale = mode == Mode::gate;
    layout->addWidget(container_);
    window->setFixedSize(OnboardingContainerViewController::kWidth, OnboardingContainerViewController::kHeight);
    container_->onFinish = [this] {
        if (window_) {
            window_->close();
        }
    };
    container_->onReachedFinale = [this] { finale_->present(); };
    container_->onLeftFinale = [this] { finale_->dismiss(); };
    // Its pages, pictures and players are gone by then (a widget deletes its children before it says so).
    QObject::connect(window, &QObject::destroyed, [] { returnFreedHeap(); });
    window_ = window;
}

OnboardingWindowController::~OnboardingWindowController() {
    if (window_) {
        // The controller may go from inside the window's own close handling.
        window_->hide();
        window_->deleteLater();
    }
}

void OnboardingWindowController::showWindow() {
    if (!window_) {
        return;
    }
    if (!window_->isVisible()) {
        AppWindowStyle::centerOnPrimaryScreen(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    container_->setFocus();
}

void OnboardingWindowController::windowWillClose() {
    finale_->dismiss();
    if (auto onClosed = std::exchange(onClosed_, nullptr)) {
        onClosed();
    }
}

} // namespace tavrin
