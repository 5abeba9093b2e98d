#include "platform/linux/TrayStatusItemHost.h"

#include "platform/linux/ReconnectingBus.h"
#include "platform/qt/QtStatusMenu.h"
#include "platform/qt/TemplateImage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <chrono>

namespace tavrin {

struct TrayStatusItemHost::Monitors {
    struct Local {
        std::uint64_t id;
        StatusClick::Kind kind;
        LocalMonitor monitor;
    };
    std::vector<Local> locals;
    std::uint64_t next = 1;
};

class TrayStatusItemHost::LocalMonitorEntry final : public Registration {
public:
    LocalMonitorEntry(std::weak_ptr<TrayStatusItemHost::Monitors> monitors, std::uint64_t id)
        : monitors_(std::move(monitors)), id_(id) {}
    ~LocalMonitorEntry() override {
        if (const auto monitors = monitors_.lock()) {
            std::erase_if(monitors->locals, [this](const auto& l) { return l.id == id_; });
        }
    }

private:
    std::weak_ptr<TrayStatusItemHost::Monitors> monitors_;
    std::uint64_t id_;
};

namespace {

// The bar's text colour for template images on a dark panel.
const QColor kPanelTextColour(240, 240, 240);

// Appearance never changes here; the registration only has to exist.
class NoRegistration final : public Registration {};

ModifierFlags flagsOf(Qt::KeyboardModifiers modifiers) {
    ModifierFlags flags;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        flags.bits |= ModifierFlags::shift;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        flags.bits |= ModifierFlags::control;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        flags.bits |= ModifierFlags::option;
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        flags.bits |= ModifierFlags::command;
    }
    return flags;
}

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TrayStatusItemHost::TrayStatusItemHost(std::function<void(std::string_view)> log)
    : log_(std::move(log)), monitors_(std::make_shared<Monitors>()) {
    makeTrayIcon();
}

TrayStatusItemHost::~TrayStatusItemHost() {
    delete menu_.data();
}

void TrayStatusItemHost::makeTrayIcon() {
    tray_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
                         if (reason == QSystemTrayIcon::Trigger) {
                             leftClick(modifiers);
                         } else if (reason == QSystemTrayIcon::Context) {
                             rightClick(modifiers);
                         }
                         // A double click is a Trigger first; a middle click is nothing of ours.
                     });
    if (!image_.isNull()) {
        setImage(image_);
    }
    if (!toolTip_.empty()) {
        setToolTip(toolTip_);
    }
}

void TrayStatusItemHost::followSessionBus(ReconnectingBus& bus) {
    sessionBusWatch_ = bus.observe([this](bool connected) {
        if (!connected) {
            return;
        }
        // Told from a timer of the bus, never from the icon's own signal, so the old icon can go at once.
        makeTrayIcon();
        if (log_) {
            log_("status: the tray icon made anew for the new session bus connection");
        }
    });
}

void TrayStatusItemHost::setVisible(bool visible) {
    visible_ = visible;
    if (visible && !absenceLogged_ && !QSystemTrayIcon::isSystemTrayAvailable()) {
        absenceLogged_ = true;
        if (log_) {
            log_("status: no system tray on this desktop; running without an icon until one appears");
        }
    }
    // A tray icon without an image cannot be shown; setImage shows it once there is one.
    tray_->setVisible(visible && !image_.isNull());
}

void TrayStatusItemHost::setImage(const MenuImage& image) {
    image_ = image;
    QIcon icon;
    if (!image.isNull()) {
        icon.addPixmap(
            QPixmap::fromImage(image.isTemplate ? drawTemplate(image.image, kPanelTextColour) : image.image));
    }
    tray_->setIcon(icon);
    tray_->setVisible(visible_ && !image_.isNull());
}

void TrayStatusItemHost::setToolTip(const std::string& toolTip) {
    toolTip_ = toolTip;
    tray_->setToolTip(QString::fromStdString(toolTip));
}

std::unique_ptr<Registration> TrayStatusItemHost::addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) {
    const std::uint64_t id = monitors_->next++;
    monitors_->locals.push_back({id, kind, std::move(monitor)});
    return std::make_unique<LocalMonitorEntry>(monitors_, id);
}

std::unique_ptr<Registration> TrayStatusItemHost::observeAppearance(std::function<void()>) {
    return std::make_unique<NoRegistration>();
}

QPoint TrayStatusItemHost::mouseLocation() const {
    return QCursor::pos();
}

QSize TrayStatusItemHost::buttonSize() const {
    const QRect geometry = tray_->geometry();
    if (geometry.isValid()) {
        return geometry.size();
    }
    if (image_.isNull()) {
        return {};
    }
    return (QSizeF(image_.image.size()) / image_.image.devicePixelRatio()).toSize();
}

std::optional<QRect> TrayStatusItemHost::buttonWindowFrame() const {
    const QRect geometry = tray_->geometry();
    if (!geometry.isValid()) {
        return std::nullopt;
    }
    return geometry;
}

StatusClick TrayStatusItemHost::event(StatusClick::Kind kind, Qt::KeyboardModifiers modifiers,
                                      std::int64_t number) const {
    StatusClick click;
    click.kind = kind;
    click.modifiers = flagsOf(modifiers);
    click.eventNumber = number;
    click.timestamp = uptimeSeconds();
    click.inStatusButtonWindow = true;
    return click;
}

bool TrayStatusItemHost::runLocal(const StatusClick& click) {
    // Monitors may remove themselves (or others) while running: each runs from a copy while still registered.
    const std::shared_ptr<Monitors> monitors = monitors_;
    std::vector<Monitors::Local> snapshot = monitors->locals;
    for (const Monitors::Local& local : snapshot) {
        const bool registered = std::any_of(monitors->locals.begin(), monitors->locals.end(),
                                            [&](const Monitors::Local& l) { return l.id == local.id; });
        if (registered && local.kind == click.kind && local.monitor(click) == MonitorVerdict::swallow) {
            return true;
        }
    }
    return false;
}

void TrayStatusItemHost::leftClick(Qt::KeyboardModifiers modifiers) {
    const std::int64_t number = ++lastEventNumber_;
    if (runLocal(event(StatusClick::Kind::leftMouseDown, modifiers, number))) {
        return;
    }
    // The menu attached by now opens for this click; its mouse-up belongs to the menu.
    if (attached_) {
        if (!isMenuOpen()) {
            showMenu(attached_, anchor(QPoint(0, buttonSize().height())));
        }
        return;
    }
    const StatusClick up = event(StatusClick::Kind::leftMouseUp, modifiers, number);
    if (runLocal(up)) {
        return;
    }
    if (action_) {
        const ButtonAction action = action_;
        action(up);
    }
}

void TrayStatusItemHost::rightClick(Qt::KeyboardModifiers modifiers) {
    const StatusClick up = event(StatusClick::Kind::rightMouseUp, modifiers, ++lastEventNumber_);
    if (runLocal(up)) {
        return;
    }
    if (action_) {
        const ButtonAction action = action_;
        action(up);
    }
}

QPoint TrayStatusItemHost::anchor(QPoint positionInButton) const {
    if (const std::optional<QRect> frame = buttonWindowFrame()) {
        return frame->topLeft() + positionInButton;
    }
    return QCursor::pos();
}

void TrayStatusItemHost::popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) {
    showMenu(std::move(menu), anchor(positionInButton));
}

void TrayStatusItemHost::showMenu(std::shared_ptr<Menu> menu, QPoint global) {
    if (!menu || isMenuOpen()) {
        return;
    }
    auto* presenter =
        new QtStatusMenu(std::move(menu), true, QtStatusMenu::performStandardAction, QtStatusMenu::KeyLabels::pc);
    menu_ = presenter;
    // The presenter goes once the chosen row has been performed (it closes the model first).
    QObject::connect(presenter, &QMenu::aboutToHide, presenter, [presenter] { presenter->deleteLater(); });
    presenter->popup(global);
}

QtStatusMenu* TrayStatusItemHost::openMenu() const {
    return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
}

bool TrayStatusItemHost::isMenuOpen() const {
    return openMenu() != nullptr;
}

} // namespace tavrin
