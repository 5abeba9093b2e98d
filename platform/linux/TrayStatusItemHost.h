#pragma once

#include "Tavrin/ports/StatusItemHost.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QSystemTrayIcon;

namespace tavrin {

class QtStatusMenu;
class ReconnectingBus;

// The status item as an icon in the desktop's system tray (QSystemTrayIcon: a StatusNotifierItem where the desktop
// watches for them, else an XEmbed tray icon). The tray reports clicks, not mouse-down and mouse-up: a left click
// travels as a left-mouse-down (the local monitors, then the attached menu if one is attached) followed by a
// left-mouse-up to the button action; a right click as a right-mouse-up. Modifiers are the keyboard's at the click.
// No context menu is given to the tray, so that a right click stays the application's; menus are our own QMenus
// (QtStatusMenu) opened under the icon where the tray tells where it is, else at the pointer. There are no global
// monitors. The panel's colour cannot be asked, so the item is drawn for a dark panel, as the common desktops' are.
// Without a tray the item is kept (a panel that starts later shows it) and the absence is logged. A
// StatusNotifierItem lives on a session-bus connection of Qt's own that dies with the bus, so when the session bus
// comes back the icon is made anew, which offers it on the new bus. Main thread; needs a QApplication.
class TrayStatusItemHost final : public StatusItemHost {
public:
    explicit TrayStatusItemHost(std::function<void(std::string_view)> log = {});
    ~TrayStatusItemHost() override;

    // Makes the icon anew each time this session bus is connected again, until this host goes.
    void followSessionBus(ReconnectingBus& bus);

    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setImage(const MenuImage& image) override;
    MenuImage image() const override { return image_; }
    void setAccessibilityLabel(const std::string& label) override { label_ = label; }
    std::string accessibilityLabel() const override { return label_; }
    void setToolTip(const std::string& toolTip) override;
    std::string toolTip() const override { return toolTip_; }
    void setHighlighted(bool highlighted) override { highlighted_ = highlighted; }
    bool isHighlighted() const override { return highlighted_; }

    void setButtonAction(ButtonAction action) override { action_ = std::move(action); }
    std::unique_ptr<Registration> addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) override;
    std::unique_ptr<Registration> addGlobalMonitor(StatusClick::Kind, GlobalMonitor) override { return nullptr; }
    QPoint mouseLocation() const override;

    void attachMenu(std::shared_ptr<Menu> menu) override { attached_ = std::move(menu); }
    void detachMenu() override { attached_.reset(); }
    std::shared_ptr<Menu> attachedMenu() const override { return attached_; }
    void popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) override;
    bool isMenuOpen() const override;

    Appearance effectiveAppearance() const override { return Appearance::dark; }
    std::unique_ptr<Registration> observeAppearance(std::function<void()>) override;

    QSize buttonSize() const override;
    std::optional<QRect> buttonWindowFrame() const override;

    // A click on the icon as the tray reports it (left: Trigger, right: Context).
    void leftClick(Qt::KeyboardModifiers modifiers);
    void rightClick(Qt::KeyboardModifiers modifiers);
    // The open menu, if any (for tests).
    QtStatusMenu* openMenu() const;
    QSystemTrayIcon& trayIcon() const { return *tray_; }

private:
    struct Monitors;
    class LocalMonitorEntry;

    // A tray icon with this host's image, tool tip and visibility.
    void makeTrayIcon();
    StatusClick event(StatusClick::Kind kind, Qt::KeyboardModifiers modifiers, std::int64_t number) const;
    // Whether a local monitor swallowed the click.
    bool runLocal(const StatusClick& click);
    void showMenu(std::shared_ptr<Menu> menu, QPoint global);
    // Where a menu opens: below the icon where the tray tells where it is, else at the pointer.
    QPoint anchor(QPoint positionInButton) const;

    std::function<void(std::string_view)> log_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QtStatusMenu> menu_;
    bool visible_ = false;
    bool absenceLogged_ = false;
    MenuImage image_;
    std::string label_;
    std::string toolTip_;
    bool highlighted_ = false;
    ButtonAction action_;
    std::shared_ptr<Monitors> monitors_;
    std::shared_ptr<Menu> attached_;
    std::int64_t lastEventNumber_ = 0;
    std::unique_ptr<Registration> sessionBusWatch_;
};

} // namespace tavrin
