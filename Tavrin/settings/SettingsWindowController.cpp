#include "Tavrin/settings/SettingsWindowController.h"

#include "Tavrin/settings/SettingsTabViewController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrin {

SettingsWindowController::SettingsWindowController(SettingsEnvironment environment)
    : env_(std::move(environment)), window_(std::make_unique<QWidget>()) {
    // Titled with only a close button; dark whatever the system's appearance.
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setWindowTitle(QString::fromLatin1(kTitle));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette dark = window_->palette();
    dark.setColor(QPalette::Window, QColor(30, 33, 40));
    dark.setColor(QPalette::WindowText, QColor(237, 240, 246));
    dark.setColor(QPalette::Button, QColor(44, 48, 58));
    dark.setColor(QPalette::ButtonText, QColor(237, 240, 246));
    dark.setColor(QPalette::Base, QColor(22, 24, 30));
    dark.setColor(QPalette::Text, QColor(237, 240, 246));
    dark.setColor(QPalette::Highlight, QColor(58, 99, 214));
    // A disabled control (the threshold slider while the safety is off) reads as off, not in the accent.
    dark.setColor(QPalette::Disabled, QPalette::Highlight, QColor(95, 104, 121));
    window_->setPalette(dark);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new SettingsTabViewController(env_, window_.get());
    layout->addWidget(tabs_);
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::showWindow() {
    if (!window_->isVisible()) {
        // Placed for the pane it will show: the stored tab's, which may be taller than the first.
        tabs_->prepareToShow();
        window_->adjustSize();
        tabs_->resizeWindowToSelectedPane();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace tavrin
