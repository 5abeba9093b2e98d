/*
 * Builds the window that offers a found update and delivers one answer per reply callback.
 * Presenting stores the callback and fills in the texts; the three buttons and the close event all
 * lead to the same function, which uses the callback up. The stored callback doubles as the state
 * that says whether an answer is still awaited.
 */
#include "UpdateKit/ui/UpdateAvailableWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace updatekit {

UpdateAvailableWindow::UpdateAvailableWindow(const QString& applicationName, WindowStyle style)
    : applicationName_(applicationName), style_(std::move(style)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    resize(520, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading_->setFont(bold);
    detail_ = new QLabel(this);
    detail_->setWordWrap(true);
    auto* notesTitle = new QLabel(QStringLiteral("Release Notes:"), this);
    notes_ = new QPlainTextEdit(this);
    // Notes are shown as text only; nothing in them is followed or loaded.
    notes_->setReadOnly(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* skip = new QPushButton(QStringLiteral("Skip This Version"), this);
    auto* later = new QPushButton(QStringLiteral("Remind Me Later"), this);
    auto* install = new QPushButton(QStringLiteral("Install Update"), this);
    install->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(skip);
    buttons->addStretch();
    buttons->addWidget(later);
    buttons->addWidget(install);
    layout->addWidget(heading_);
    layout->addWidget(detail_);
    layout->addWidget(notesTitle);
    // The stretch factor gives the notes the extra height when the window grows.
    layout->addWidget(notes_, 1);
    layout->addLayout(buttons);
    connect(skip, &QPushButton::clicked, this, [this] { choose(UpdateChoice::skip); });
    connect(later, &QPushButton::clicked, this, [this] { choose(UpdateChoice::later); });
    connect(install, &QPushButton::clicked, this, [this] { choose(UpdateChoice::install); });
    // Runs last, so the application's style hook sees the window with all its child widgets in
    // place.
    style_.prepare(*this);
}

void UpdateAvailableWindow::present(const AppcastItem& item, const QString& currentVersion, const QString& notes,
                                    std::function<void(UpdateChoice)> reply) {
    reply_ = std::move(reply);
    heading_->setText(QStringLiteral("A new version of %1 is available!").arg(applicationName_));
    // All three values go into one arg call, so text such as "%3" inside a version is not replaced
    // in turn.
    detail_->setText(QStringLiteral("%1 %2 is now available\u2014you have %3. Would you like to install it now?")
                         .arg(applicationName_, item.displayVersion(), currentVersion));
    notes_->setPlainText(notes.isEmpty() ? QStringLiteral("No release notes were provided.") : notes);
    style_.present(*this);
}

void UpdateAvailableWindow::choose(UpdateChoice choice) {
    // The callback is taken out and the member cleared before the call, so the window no longer
    // awaits a choice while the reply runs, and a reply that presents the window again does not
    // have its new callback wiped afterwards.
    auto reply = std::move(reply_);
    reply_ = nullptr;
    hide();
    if (reply) {
        reply(choice);
    }
}

void UpdateAvailableWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // After a button has answered, the callback is empty and closing sends nothing more.
    if (reply_) {
        choose(UpdateChoice::later);
    }
}

} // namespace updatekit
