/*
 * Declares the widget-based driver that a session calls at each stage, with the wording and the
 * style shared by its two windows. The driver owns both windows, and each pointer stays null until
 * a call first needs that window.
 */
#pragma once

#include "UpdateKit/session/UserDriver.h"
#include "UpdateKit/ui/WindowStyle.h"

#include <QPointer>

#include <memory>

namespace updatekit {

class UpdateAvailableWindow;
class UpdateStatusWindow;

// The framework's standard user interface in Qt Widgets. Its windows are made on first use and kept.
class StandardUserDriver final : public UserDriver {
public:
    explicit StandardUserDriver(QString applicationName = QStringLiteral("Tavrin"), WindowStyle style = {});
    // Defined in the .cpp, where both window types are complete; the unique_ptr members could not
    // delete the forward-declared types from here.
    ~StandardUserDriver() override;

    void showChecking(std::function<void()> cancel) override;
    void showUpToDate(const QString& displayVersion) override;
    void showUpdateFound(const AppcastItem& item, const QString& currentDisplayVersion, const QString& notes,
                         std::function<void(UpdateChoice)> reply) override;
    void showDownloadStarted(std::function<void()> cancel) override;
    void showDownloading(std::int64_t received, std::int64_t total) override;
    void showInstalling() override;
    void showError(const QString& message) override;
    void dismiss() override;
    void bringForward() override;

private:
    UpdateStatusWindow& status();

    QString applicationName_;
    WindowStyle style_;
    std::unique_ptr<UpdateStatusWindow> status_;
    std::unique_ptr<UpdateAvailableWindow> available_;
};

} // namespace updatekit
