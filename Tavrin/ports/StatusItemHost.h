#pragma once

#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/Registration.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// A mouse event on (or, for the global monitor, near) the status button.
struct StatusClick {
    enum class Kind { leftMouseDown, leftMouseUp, rightMouseUp };

    Kind kind = Kind::leftMouseUp;
    ModifierFlags modifiers;
    // The platform event's number and timestamp (seconds of system uptime); 0 when unknown.
    std::int64_t eventNumber = 0;
    double timestamp = 0;
    // Local monitors: whether the event's window is the status button's window (an event without a window while
    // the button has none counts as in it). Button actions always have it set.
    bool inStatusButtonWindow = true;
};

// The path a click arrived on.
enum class ClickPath { buttonAction, localMonitor, globalMonitor };

enum class Appearance { light, dark };

// The application's item in the menu bar: one button with an image, a label and a tooltip, the menu it opens and the
// mouse events around it. Main thread only; every callback is delivered there.
//
// One click travels as on the platform: the local monitors of its kind run first (in the order added; one that
// swallows the event ends its delivery); then, for a left-mouse-down while a menu is attached, the host opens that
// menu under the button and the click ends there (no button action for its mouse-up); otherwise the button action
// receives the left-mouse-up or right-mouse-up. Global monitors see clicks that were delivered to other
// applications (the platform sometimes sends a click on the bar there).
class StatusItemHost {
public:
    enum class MonitorVerdict { pass, swallow };
    using ButtonAction = std::function<void(const StatusClick&)>;
    using LocalMonitor = std::function<MonitorVerdict(const StatusClick&)>;
    using GlobalMonitor = std::function<void(const StatusClick&)>;

    StatusItemHost() = default;
    StatusItemHost(const StatusItemHost&) = delete;
    StatusItemHost& operator=(const StatusItemHost&) = delete;
    virtual ~StatusItemHost() = default;

    // The item stands in the bar only while visible (hidden until the application creates its item).
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;

    // The button. A null image shows no image (the label and tooltip remain). Template images are drawn in the
    // bar's text colour, others as they are, at their size in points, not scaled.
    virtual void setImage(const MenuImage& image) = 0;
    virtual MenuImage image() const = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
    virtual std::string accessibilityLabel() const = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual std::string toolTip() const = 0;
    // Draws the button pressed (while a menu popped up by the application is shown).
    virtual void setHighlighted(bool highlighted) = 0;
    virtual bool isHighlighted() const = 0;

    // The button's action for left-mouse-up and right-mouse-up; replaces any earlier one; null removes it.
    virtual void setButtonAction(ButtonAction action) = 0;
    // Event monitors for one kind of mouse event; removed when the registration is destroyed. None when the
    // platform offers no such monitor.
    virtual std::unique_ptr<Registration> addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) = 0;
    virtual std::unique_ptr<Registration> addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) = 0;
    // The pointer's position on screen, in points.
    virtual QPoint mouseLocation() const = 0;

    // A menu attached to the item is opened by the platform for the current (and every later) mouse-down on the
    // button until it is detached; the host keeps it alive while attached.
    virtual void attachMenu(std::shared_ptr<Menu> menu) = 0;
    virtual void detachMenu() = 0;
    virtual std::shared_ptr<Menu> attachedMenu() const = 0;
    bool isMenuAttached() const { return attachedMenu() != nullptr; }
    // Shows the menu with its top-left corner at the point in the button's coordinates (points, y down) and no item
    // positioned under the pointer. May return before the menu closes; the menu's close() is called when it does.
    virtual void popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) = 0;
    // Whether a menu of the item (attached or popped up) is open now.
    virtual bool isMenuOpen() const = 0;

    // The appearance the button is drawn in, and its changes (the system switching light and dark).
    virtual Appearance effectiveAppearance() const = 0;
    virtual std::unique_ptr<Registration> observeAppearance(std::function<void()> handler) = 0;

    // The button's size in points, and its window's frame on screen; none while the button has no window (the
    // item is pushed out of the visible bar).
    virtual QSize buttonSize() const = 0;
    virtual std::optional<QRect> buttonWindowFrame() const = 0;
};

} // namespace tavrin
