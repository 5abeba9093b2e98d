#pragma once

#include "UpdateKit/feed/AppcastItem.h"
#include "UpdateKit/session/UserDriver.h"
#include "UpdateKit/ui/WindowStyle.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace updatekit {

// "A new version of Tavrin is available!": the versions, the release notes as plain text and the three choices.
// Closing the window counts as Remind Me Later. The notes are shown in a plain-text view that lays out only what is
// scrolled into sight, so even the longest notes the framework passes on cost the same to show.
class UpdateAvailableWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Update Available";

    UpdateAvailableWindow(const QString& applicationName, WindowStyle style = {});

    void present(const AppcastItem& item, const QString& currentVersion, const QString& notes,
                 std::function<void(UpdateChoice)> reply);
    // Whether the window waits for the person's answer.
    bool awaitsChoice() const { return static_cast<bool>(reply_); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(UpdateChoice choice);

    QString applicationName_;
    WindowStyle style_;
    QLabel* heading_ = nullptr;
    QLabel* detail_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    std::function<void(UpdateChoice)> reply_;
};

} // namespace updatekit
