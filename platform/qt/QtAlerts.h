#pragma once

#include "Tavrin/ports/Alerts.h"

#include <QPointer>

#include <functional>
#include <vector>

class QMessageBox;

namespace tavrin {

// Alerts as Qt message boxes that never block: a window-modal sheet on a visible parent window, otherwise a
// free-standing application-modal dialog; neither runs a nested event loop, so the main thread keeps serving the
// arm state while the user reads it.
// Styled as the application's windows are (style once when a box is made) and, free-standing, placed as they are
// (once its size is known, as it is shown); a sheet stays over its window. Empty functions: Qt's defaults.
class QtAlerts final : public Alerts {
public:
    explicit QtAlerts(std::function<void(QWidget&)> styleWindow = {}, std::function<void(QWidget&)> placeWindow = {});
    ~QtAlerts() override;

    void showAlert(const Alert& alert, QWidget* window) override;

private:
    // Free-standing boxes still open; closed ones delete themselves.
    std::vector<QPointer<QMessageBox>> open_;
    std::function<void(QWidget&)> styleWindow_;
    std::function<void(QWidget&)> placeWindow_;
};

} // namespace tavrin
