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
    // Translucent only where the display composites: elsewhere the clear parts would show black, so the window is
    // opaque and says so. Decided when the window is made, as the platform window takes it then.
    const bool translucent = env_.showsTranslucentWindows && env_.showsTranslucentWindows();
    window_->setAttribute(Qt::WA_TranslucentBackground, translucent);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new SettingsTabViewController(env_, window_.get());
    tabs_->setTranslucent(translucent);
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
