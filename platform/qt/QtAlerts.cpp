#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

#include <algorithm>

namespace tavrin {

QtAlerts::~QtAlerts() {
    for (const QPointer<QMessageBox>& box : open_) {
        delete box.data();
    }
}

void QtAlerts::showAlert(const Alert& alert, QWidget* window) {
    const bool sheet = window != nullptr && window->isVisible();
    auto* box = new QMessageBox(sheet ? window : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QString::fromStdString(alert.title));
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    if (!alert.symbolName.empty()) {
        const QIcon icon = QIcon::fromTheme(QString::fromStdString(alert.symbolName));
        if (!icon.isNull()) {
            box->setIconPixmap(icon.pixmap(46, 46));
        }
    }
    if (!alert.symbolDescription.empty()) {
        box->setAccessibleDescription(QString::fromStdString(alert.symbolDescription));
    }
    for (const std::string& title : alert.buttons) {
        box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole);
    }
    if (alert.buttons.empty()) {
        box->addButton(QMessageBox::Ok);
    }
    if (sheet) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        open_.erase(
            std::remove_if(open_.begin(), open_.end(), [](const QPointer<QMessageBox>& p) { return p.isNull(); }),
            open_.end());
        open_.emplace_back(box);
        box->setModal(false);
        box->show();
    }
    box->raise();
    box->activateWindow();
}

} // namespace tavrin
