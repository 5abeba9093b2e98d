#include "platform/qt/QtAlerts.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <QSpacerItem>

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

// A system alert's look: the title in bold above the text (as Qt draws it on macOS only), and room for the text to
// wrap into a few lines instead of a narrow column. Run once the box's contents are set: they rebuild its layout.
void lookLikeASystemAlert(QMessageBox& box) {
    if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        constexpr int kMinimumWidth = 420;
        grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
}

// A box that is placed once its size is known: QMessageBox fits itself to its texts as it is shown, and QDialog
// then centres it on its own, so a placement made before show() would be for the wrong size and overridden.
class AlertBox final : public QMessageBox {
public:
    AlertBox(QWidget* parent, std::function<void(QWidget&)> place) : QMessageBox(parent), place_(std::move(place)) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (!event->spontaneous() && place_) {
            place_(*this);
        }
    }

private:
    std::function<void(QWidget&)> place_;
};

} // namespace

QtAlerts::QtAlerts(std::function<void(QWidget&)> styleWindow, std::function<void(QWidget&)> placeWindow)
    : styleWindow_(std::move(styleWindow)), placeWindow_(std::move(placeWindow)) {}

QtAlerts::~QtAlerts() {
    for (const QPointer<QMessageBox>& box : open_) {
        delete box.data();
    }
}

void QtAlerts::showAlert(const Alert& alert, QWidget* window) {
    const bool sheet = window != nullptr && window->isVisible();
    // A sheet is centred over its window by Qt.
    auto* box = new AlertBox(sheet ? window : nullptr, sheet ? nullptr : placeWindow_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (styleWindow_) {
        styleWindow_(*box);
    }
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
    lookLikeASystemAlert(*box);
    if (sheet) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        open_.erase(
            std::remove_if(open_.begin(), open_.end(), [](const QPointer<QMessageBox>& p) { return p.isNull(); }),
            open_.end());
        open_.emplace_back(box);
        // Application-modal as a system alert is, but shown rather than exec()'d: no nested event loop, so the
        // caller returns at once. (QDialog::open() would force window modality, which a box without a parent
        // does not need.)
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    box->raise();
    box->activateWindow();
}

} // namespace tavrin
