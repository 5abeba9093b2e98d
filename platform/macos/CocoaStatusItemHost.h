#pragma once

#include "Tavrin/ports/StatusItemHost.h"

#include <memory>

namespace tavrin::macos {

// The item in the menu bar: an NSStatusItem of the system status bar and its button. Clicks arrive on AppKit's
// three paths: the button's action (left and right mouse up), local event monitors (which may swallow the event)
// and global monitors (clicks delivered to other applications). An attached menu is the item's NSMenu, which
// AppKit opens on mouse-down; a popped-up menu opens under the pointer's row positioning nothing. Main thread.
class CocoaStatusItemHost final : public StatusItemHost {
public:
    CocoaStatusItemHost();
    ~CocoaStatusItemHost() override;

    void setVisible(bool visible) override;
    bool isVisible() const override;
    void setImage(const MenuImage& image) override;
    MenuImage image() const override;
    void setAccessibilityLabel(const std::string& label) override;
    std::string accessibilityLabel() const override;
    void setToolTip(const std::string& toolTip) override;
    std::string toolTip() const override;
    void setHighlighted(bool highlighted) override;
    bool isHighlighted() const override;
    void setButtonAction(ButtonAction action) override;
    std::unique_ptr<Registration> addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) override;
    std::unique_ptr<Registration> addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) override;
    QPoint mouseLocation() const override;
    void attachMenu(std::shared_ptr<Menu> menu) override;
    void detachMenu() override;
    std::shared_ptr<Menu> attachedMenu() const override;
    void popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) override;
    bool isMenuOpen() const override;
    Appearance effectiveAppearance() const override;
    std::unique_ptr<Registration> observeAppearance(std::function<void()> handler) override;
    QSize buttonSize() const override;
    std::optional<QRect> buttonWindowFrame() const override;

private:
    struct Item;
    std::unique_ptr<Item> item_;
};

} // namespace tavrin::macos
