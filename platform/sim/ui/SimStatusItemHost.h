#pragma once

#include "platform/sim/desktop/SimMenuBarDevice.h"
#include "platform/sim/desktop/SimTopicRegistrar.h"
#include "platform/sim/power/SimHandlerList.h"
#include "platform/sim/ui/SimPersonInput.h"

#include "Tavrin/ports/StatusItemHost.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class SimMenuBar;
class QtStatusMenu;

// The status item on the simulated MacBook's menu bar (SimMenuBar). Clicks, real ones on the bar and those
// tavrin-sim sends (topic "status.click"), travel as on the platform: the local monitors of their kind, then the
// attached menu opened for a mouse-down, else the button action; tavrin-sim can name the paths instead (button,
// local, global) to deliver one click on several. Menus are real QMenus (QtStatusMenu). The appearance and whether
// the item is pushed out of the visible bar come from SimMenuBarDevice (topic "menubar.refresh" after a change);
// "status" and "status.menu" report and drive the item and its open menu.
class SimStatusItemHost final : public StatusItemHost {
public:
    static constexpr const char* statusTopic = "status";
    static constexpr const char* clickTopic = "status.click";
    static constexpr const char* menuTopic = "status.menu";
    static constexpr const char* refreshTopic = "menubar.refresh";

    // The kinds of click tavrin-sim sends.
    enum class Click { left, right, controlLeft, optionLeft };

    // Needs a QApplication. Without a registrar (no channel) tavrin-sim cannot reach it.
    SimStatusItemHost(std::shared_ptr<SimMachine> machine, SimTopicRegistrar registrar);
    ~SimStatusItemHost() override;

    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setImage(const MenuImage& image) override;
    MenuImage image() const override { return image_; }
    void setAccessibilityLabel(const std::string& label) override { label_ = label; }
    std::string accessibilityLabel() const override { return label_; }
    void setToolTip(const std::string& toolTip) override;
    std::string toolTip() const override { return toolTip_; }
    void setHighlighted(bool highlighted) override;
    bool isHighlighted() const override { return highlighted_; }

    void setButtonAction(ButtonAction action) override { action_ = std::move(action); }
    std::unique_ptr<Registration> addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) override;
    std::unique_ptr<Registration> addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) override;
    QPoint mouseLocation() const override;

    void attachMenu(std::shared_ptr<Menu> menu) override { attached_ = std::move(menu); }
    void detachMenu() override { attached_.reset(); }
    std::shared_ptr<Menu> attachedMenu() const override { return attached_; }
    void popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) override;
    bool isMenuOpen() const override;

    Appearance effectiveAppearance() const override { return dark_ ? Appearance::dark : Appearance::light; }
    std::unique_ptr<Registration> observeAppearance(std::function<void()> handler) override;

    QSize buttonSize() const override;
    std::optional<QRect> buttonWindowFrame() const override;

    // A click on the button, as tavrin-sim sends it: on the platform's paths when paths is none. Event number 0
    // takes the next one. False with a reason when the button cannot be clicked.
    bool click(Click kind, const std::optional<std::vector<ClickPath>>& paths, std::int64_t eventNumber,
               std::string& error);
    // Reads the appearance and the hidden flag again and tells the observers of a changed appearance.
    void refreshSettings();
    // The open menu, if any (for tests and the instrument).
    QtStatusMenu* openMenu() const;

private:
    struct Monitors;
    enum class Verdict { delivered, swallowed };

    void physicalClick(StatusClick::Kind kind, ModifierFlags modifiers);
    StatusClick event(StatusClick::Kind kind, ModifierFlags modifiers, std::int64_t number) const;
    Verdict runLocal(const StatusClick& click);
    void runGlobal(const StatusClick& click);
    // What the button does with a click: opens the attached menu for its mouse-down, else acts on its mouse-up.
    void buttonTracking(const StatusClick& up, bool left);
    void showMenu(std::shared_ptr<Menu> menu, QPoint global);
    void redrawBar();
    void registerTopics();

    SimMenuBarDevice device_;
    SimTopicRegistrar registrar_;
    std::unique_ptr<SimMenuBar> bar_;
    QPointer<QtStatusMenu> menu_;
    SimPersonInput person_;

    bool visible_ = false;
    MenuImage image_;
    std::string label_;
    std::string toolTip_;
    bool highlighted_ = false;
    bool dark_ = false;
    bool hidden_ = false;

    ButtonAction action_;
    std::shared_ptr<Monitors> monitors_;
    SimHandlerList<Registration> appearanceObservers_;
    std::shared_ptr<Menu> attached_;
    // One number per click, shared by its mouse-down and mouse-up, as the platform numbers mouse events.
    std::int64_t lastEventNumber_ = 0;
    // The pointer after the last click on the button; none before any.
    std::optional<QPoint> pointer_;
    // The mouse-up of a click whose mouse-down opened the attached menu goes to the menu, not to the button.
    bool upTakenByMenu_ = false;
};

} // namespace tavrin
