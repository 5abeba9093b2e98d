#pragma once

#include "UpdateKit/ui/WindowStyle.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace updatekit {

// The small window of a user-initiated session: checking, downloading and installing (with a progress bar), then
// the result ("You're up to date!") or the error, with one button that cancels or closes.
class UpdateStatusWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Software Update";

    explicit UpdateStatusWindow(WindowStyle style = {});

    void showProgress(const QString& heading, std::function<void()> cancel);
    void setProgress(qint64 received, qint64 total);
    void showResult(const QString& heading, const QString& detail);
    bool showsProgress() const { return inProgress_; }

private:
    void present();

    WindowStyle style_;
    QLabel* heading_ = nullptr;
    QLabel* detail_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* button_ = nullptr;
    std::function<void()> cancel_;
    bool inProgress_ = false;
};

} // namespace updatekit
