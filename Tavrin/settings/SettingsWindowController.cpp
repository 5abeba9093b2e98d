#include "Tavrin/settings/SettingsWindowController.h"

#include "Tavrin/settings/SettingsTabViewController.h"
#include "Tavrin/windows/AppWindowStyle.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tavrin {

SettingsWindowController::SettingsWindowController(SettingsEnvironment environment)
    : env_(std::move(environment)), window_(std::make_unique<QWidget>()) {
    // Titled with only a close button; dark whatever the system's appearance.
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setWindowTitle(QString::fromLatin1(kTitle));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    AppWindowStyle::applyDarkPalette(*window_);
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
        AppWindowStyle::centerOnPrimaryScreen(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace tavrin
