#include "UpdateKit/ui/UpdateStatusWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace updatekit {

UpdateStatusWindow::UpdateStatusWindow(WindowStyle style) : style_(std::move(style)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    detail_ = new QLabel(this);
    detail_->setWordWrap(true);
    // The line of progress ("2 MB of 40 MB") is there from the start, so the window keeps its size and place when
    // the first bytes arrive.
    detail_->setMinimumHeight(detail_->fontMetrics().lineSpacing());
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    button_ = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    layout->addWidget(heading_);
    layout->addWidget(detail_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (inProgress_ && cancel_) {
            auto cancel = std::move(cancel_);
            cancel_ = nullptr;
            cancel();
        }
        close();
    });
    style_.prepare(*this);
}

void UpdateStatusWindow::present() {
    // The height the wrapped message needs at the width the window will have (adjustSize() measures the text at
    // its preferred width, and the slack it leaves shows as gaps between the lines), measured afresh with the
    // window's minimum: a row just hidden (the progress bar) would otherwise hold the old height until the layout's
    // next pass.
    layout()->invalidate();
    layout()->activate();
    const int width = std::max(minimumWidth(), sizeHint().width());
    resize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height());
    style_.present(*this);
}

void UpdateStatusWindow::showProgress(const QString& heading, std::function<void()> cancel) {
    inProgress_ = true;
    cancel_ = std::move(cancel);
    heading_->setText(heading);
    detail_->clear();
    detail_->show();
    bar_->show();
    bar_->setRange(0, 0);
    button_->setText(QStringLiteral("Cancel"));
    button_->setEnabled(static_cast<bool>(cancel_));
    present();
}

void UpdateStatusWindow::setProgress(qint64 received, qint64 total) {
    const QLocale locale;
    if (total > 0) {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::min(received, total) * 1000 / total));
        detail_->setText(
            QStringLiteral("%1 of %2").arg(locale.formattedDataSize(received), locale.formattedDataSize(total)));
    } else {
        detail_->setText(QStringLiteral("%1 received").arg(locale.formattedDataSize(received)));
    }
}

void UpdateStatusWindow::showResult(const QString& heading, const QString& detail) {
    inProgress_ = false;
    cancel_ = nullptr;
    heading_->setText(heading);
    detail_->setText(detail);
    detail_->show();
    bar_->hide();
    button_->setText(QStringLiteral("OK"));
    button_->setEnabled(true);
    button_->setDefault(true);
    present();
}

} // namespace updatekit
