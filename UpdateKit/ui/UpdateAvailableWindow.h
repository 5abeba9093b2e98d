#pragma once

#include "UpdateKit/feed/AppcastItem.h"
#include "UpdateKit/session/UserDriver.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTextBrowser;

namespace updatekit {

// "A new version of Tavrin is available!": the versions, the release notes as plain text and the three choices.
// Closing the window counts as Remind Me Later.
class UpdateAvailableWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Update Available";

    explicit UpdateAvailableWindow(const QString& applicationName);

    void present(const AppcastItem& item, const QString& currentVersion, const QString& notes,
                 std::function<void(UpdateChoice)> reply);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(UpdateChoice choice);

    QString applicationName_;
    QLabel* heading_ = nullptr;
    QLabel* detail_ = nullptr;
    QTextBrowser* notes_ = nullptr;
    std::function<void(UpdateChoice)> reply_;
};

} // namespace updatekit
