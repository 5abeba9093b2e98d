#pragma once

#include "Tavrin/ports/Alerts.h"

#include <QPointer>

#include <vector>

class QMessageBox;

namespace tavrin {

// Alerts as Qt message boxes that never block: a window-modal sheet on a visible parent window, otherwise a
// free-standing application-modal dialog; neither runs a nested event loop, so the main thread keeps serving the
// arm state while the user reads it.
class QtAlerts final : public Alerts {
public:
    QtAlerts() = default;
    ~QtAlerts() override;

    void showAlert(const Alert& alert, QWidget* window) override;

private:
    // Free-standing boxes still open; closed ones delete themselves.
    std::vector<QPointer<QMessageBox>> open_;
};

} // namespace tavrin
