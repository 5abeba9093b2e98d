#include "Tavrin/onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include <utility>

namespace tavrin {

OnboardingWindow::OnboardingWindow(std::function<void()> willClose) : willClose_(std::move(willClose)) {}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (auto willClose = std::exchange(willClose_, nullptr)) {
        willClose();
    }
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager's own move where there is one; else the window follows the pointer itself.
    dragOffset_.reset();
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
        dragOffset_ = event->globalPosition().toPoint() - pos();
    }
    event->accept();
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void OnboardingWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavrin
