/*
 * Turns the stages of an update session into two windows: a status window reused for progress,
 * results and errors, and a separate one that asks about a found update. The cancel and reply
 * callbacks are moved on into those windows, so the driver learns the current stage by asking
 * them.
 */
#include "UpdateKit/ui/StandardUserDriver.h"

#include "UpdateKit/ui/UpdateAvailableWindow.h"
#include "UpdateKit/ui/UpdateStatusWindow.h"

namespace updatekit {

StandardUserDriver::StandardUserDriver(QString applicationName, WindowStyle style)
    : applicationName_(std::move(applicationName)), style_(std::move(style)) {}

StandardUserDriver::~StandardUserDriver() = default;

UpdateStatusWindow& StandardUserDriver::status() {
    if (!status_) {
        status_ = std::make_unique<UpdateStatusWindow>(style_);
    }
    return *status_;
}

void StandardUserDriver::showChecking(std::function<void()> cancel) {
    status().showProgress(QStringLiteral("Checking for updates\u2026"), std::move(cancel));
}

void StandardUserDriver::showUpToDate(const QString& displayVersion) {
    status().showResult(
        QStringLiteral("You're up to date!"),
        QStringLiteral("%1 %2 is currently the newest version available.").arg(applicationName_, displayVersion));
}

void StandardUserDriver::showUpdateFound(const AppcastItem& item, const QString& currentDisplayVersion,
                                         const QString& notes, std::function<void(UpdateChoice)> reply) {
    // Only a progress display gives way to the question; a result or error still on screen stays
    // until it is closed.
    if (status_ && status_->showsProgress()) {
        status_->hide();
    }
    if (!available_) {
        available_ = std::make_unique<UpdateAvailableWindow>(applicationName_, style_);
    }
    available_->present(item, currentDisplayVersion, notes, std::move(reply));
}

void StandardUserDriver::showDownloadStarted(std::function<void()> cancel) {
    status().showProgress(QStringLiteral("Downloading update\u2026"), std::move(cancel));
}

// Changes the bar and its text without presenting the window, so repeated calls do not pull it to
// the front.
void StandardUserDriver::showDownloading(std::int64_t received, std::int64_t total) {
    status().setProgress(received, total);
}

void StandardUserDriver::showInstalling() {
    // With an empty callback the status window disables its Cancel button, so this stage cannot be
    // cancelled from there.
    status().showProgress(QStringLiteral("Installing update\u2026"), {});
}

void StandardUserDriver::showError(const QString& message) {
    status().showResult(QStringLiteral("Update Error!"), message);
}

void StandardUserDriver::dismiss() {
    if (status_ && status_->showsProgress()) {
        status_->hide();
    }
}

// A question awaiting an answer takes precedence over progress; a finished result is not raised.
void StandardUserDriver::bringForward() {
    if (available_ && available_->awaitsChoice()) {
        style_.present(*available_);
    } else if (status_ && status_->showsProgress()) {
        style_.present(*status_);
    }
}

} // namespace updatekit
