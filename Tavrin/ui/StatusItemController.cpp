/*
 * Keeps the status item's icon, menu and clicks in step with the arm state. Changes of arm state
 * or appearance lead to refreshStatusIcon, which also renews the lease rows of the armed menu. A
 * plain left press attaches a newly built menu for the platform to open; right clicks, and left
 * clicks with control or option, go through handleRightClick, which drops duplicates and then
 * toggles or pops up the menu. createStatusItem must run first, since drawing and menu building do
 * nothing before it. menuDidClose detaches the menu, so that the next click can build another.
 */
#include "Tavrin/ui/StatusItemController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/ui/IconImages.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace tavrin {
namespace {

const char* word(bool value) {
    return value ? "true" : "false";
}

std::string threeDecimals(double value) {
    char buffer[64];
    // A very large value would need more than 64 characters; snprintf cuts it short and still ends
    // the string.
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// Either modifier turns a left click into a right click.
bool controlOrOption(const StatusClick& click) {
    return click.modifiers.has(ModifierFlags::control) || click.modifiers.has(ModifierFlags::option);
}

} // namespace

StatusItemController::StatusItemController(Dependencies dependencies, Actions actions)
    : deps_(std::move(dependencies)), actions_(std::move(actions)) {}

StatusItemController::~StatusItemController() {
    // Zero stands for no observer registered, as when createStatusItem never ran.
    if (rightClickPreferenceObserver_ != 0) {
        deps_.preferences.removeObserver(rightClickPreferenceObserver_);
    }
    // The subscriptions and monitors go before the host is touched, so none of them is still
    // registered while the button and menu are taken down.
    armStateSubscription_.reset();
    statusAppearanceObservation_.reset();
    statusGlobalRightClickMonitor_.reset();
    statusRightClickMonitor_.reset();
    statusLeftClickMonitor_.reset();
    if (created_) {
        deps_.host.setButtonAction(nullptr);
        deps_.host.detachMenu();
    }
}

void StatusItemController::log(std::string_view line) const {
    if (deps_.log) {
        deps_.log(line);
    }
}

void StatusItemController::createStatusItem() {
    if (created_) {
        return;
    }
    // Set before the wiring, because refreshStatusIcon at the end returns at once while it is
    // false.
    created_ = true;
    StatusItemHost& host = deps_.host;
    // The callbacks are held by the host and the ports. QPointer turns null when this object is
    // destroyed, so a late call finds nothing to do instead of a dangling pointer.
    QPointer<StatusItemController> self(this);
    host.setVisible(true);
    host.setButtonAction([self](const StatusClick& click) {
        if (self) {
            self->handleClick(click);
        }
    });
    statusLeftClickMonitor_ = host.addLocalMonitor(StatusClick::Kind::leftMouseDown, [self](const StatusClick& click) {
        return self ? self->handleLeftMouseDown(click) : StatusItemHost::MonitorVerdict::pass;
    });
    statusRightClickMonitor_ = host.addLocalMonitor(StatusClick::Kind::rightMouseUp, [self](const StatusClick& click) {
        return self ? self->handleLocalRightMouseUp(click) : StatusItemHost::MonitorVerdict::pass;
    });
    statusGlobalRightClickMonitor_ =
        host.addGlobalMonitor(StatusClick::Kind::rightMouseUp, [self](const StatusClick& click) {
            if (self) {
                self->handleGlobalRightMouseUp(click);
            }
        });
    statusAppearanceObservation_ = host.observeAppearance([self] {
        if (self) {
            self->refreshStatusIcon();
        }
    });
    armStateSubscription_ = deps_.armState.observeArmState([self](const ArmState&) {
        if (self) {
            self->refreshStatusIcon();
        }
    });
    // The choice is read at each click; the log shows when a write from elsewhere has reached the app.
    rightClickPreferenceObserver_ = deps_.preferences.addObserver([self](const std::string& key) {
        if (self && key == PreferenceKeys::armWithRightClick) {
            self->log(
                std::string("status: right-click now ") +
                (self->deps_.preferences.boolValue(PreferenceKeys::armWithRightClick) ? "toggles" : "opens the menu"));
        }
    });
    // Draws the first icon; the observers above only report later changes.
    refreshStatusIcon();
}

void StatusItemController::refreshStatusIcon() {
    if (!created_) {
        return;
    }
    // Done before the icon, because the warning branch below returns early and the rows of an open
    // menu must be renewed in that case too.
    refreshHoldRows();
    StatusItemHost& host = deps_.host;
    // Both warn: the lid would sleep (or may not) other than the arm state says.
    const bool pending = deps_.armState.kernelRestorePending();
    if (pending || deps_.armState.lidNotHeld()) {
        // When both conditions hold, the pending restore gives the label.
        const char* label = pending ? kRestorePendingLabel : kLidNotHeldLabel;
        const MenuImage symbol = deps_.images.systemSymbol(
            ImageSource::kWarningSymbol, label, QSizeF(IconImages::kWarningIconSize, IconImages::kWarningIconSize));
        // 17 points plus 2 on each side make 21, the same height the halo gives the armed icon.
        MenuImage icon = IconImages::padIcon(symbol, IconImages::kStatusIconMargin);
        icon.isTemplate = true;
        icon.accessibilityDescription = label;
        host.setImage(icon);
        host.setAccessibilityLabel(label);
        host.setToolTip(label);
        return;
    }

    const bool armed = deps_.armState.isEnabled();
    const std::string label = armed ? kArmedLabel : kDisarmedLabel;
    MenuImage image = deps_.images.bundleImage(armed ? kActiveImage : kInactiveImage, IconImages::kStatusIconHeight);
    // Without the bundle's artwork a circle stands in, filled when armed and open when not.
    if (image.isNull()) {
        image = deps_.images.systemSymbol(armed ? ImageSource::kFilledCircleSymbol : ImageSource::kCircleSymbol, label,
                                          QSizeF(IconImages::kStatusIconHeight, IconImages::kStatusIconHeight));
    }
    // Stays null when neither source has an image; the label and tooltip are still set.
    MenuImage icon;
    if (!image.isNull()) {
        if (armed) {
            // The tinted icon carries its own colours, so it is not a template, unlike the
            // disarmed one.
            icon = IconImages::tintIconWithHalo(image, IconImages::kAccentIcon, haloColor());
        } else {
            icon = IconImages::padIcon(image, IconImages::kStatusIconMargin);
            icon.isTemplate = true;
        }
        icon.accessibilityDescription = label;
    }
    host.setImage(icon);
    host.setAccessibilityLabel(label);
    // Only the tooltip names the leases; the accessibility label stays the plain state.
    host.setToolTip(armed ? armedToolTip() : label);
}

void StatusItemController::refreshHoldRows() {
    const std::shared_ptr<Menu> menu = armedMenu_.lock();
    // The weak pointer is empty once the menu is closed or gone, and a count of 0 means that it
    // was built without lease rows.
    if (!menu || holdRowCount_ == 0) {
        return;
    }
    // Rows cannot be added to an open menu: the ones it has take the texts of the leases that hold now, in order.
    const std::vector<std::string> holds = deps_.armState.leaseHoldTexts();
    // Stops at the shorter of the two lists: with three leases and two rows, the third lease is
    // not shown until a menu is built anew.
    for (std::size_t i = 0; i < std::min(holds.size(), holdRowCount_); ++i) {
        const MenuItem* current = menu->item(holdRowsStart_ + i);
        if (current == nullptr || current->title == holds[i]) {
            continue;
        }
        // updateItem takes a whole item, so the row is copied first to keep its disabled state and
        // other fields.
        MenuItem updated = *current;
        updated.title = holds[i];
        menu->updateItem(holdRowsStart_ + i, std::move(updated));
    }
}

// "Tavrin armed for 1:23 more", "Tavrin armed while make runs and for 0:40 more": what holds the arm, when leases do.
std::string StatusItemController::armedToolTip() const {
    std::string tip = kArmedLabel;
    const std::vector<std::string> holds = deps_.armState.leaseHoldTexts();
    constexpr std::string_view armedPrefix = "Armed ";
    for (std::size_t i = 0; i < holds.size(); ++i) {
        // "Armed while make runs" followed by "Armed for 0:40 more" adds " while make runs" and
        // then " and for 0:40 more". A text without the prefix is added whole.
        const std::string_view hold = holds[i];
        tip += (i == 0 ? " " : " and ") +
               std::string(hold.starts_with(armedPrefix) ? hold.substr(armedPrefix.size()) : hold);
    }
    return tip;
}

QColor StatusItemController::haloColor() const {
    // The appearance is asked for at each drawing, so the redraw after an appearance change gets
    // the right halo.
    return IconImages::haloColor(deps_.host.effectiveAppearance());
}

MenuItem StatusItemController::row(const std::string& title, const std::function<void()>& action) const {
    MenuItem item;
    item.title = title;
    item.action = action;
    return item;
}

// Builds the menu for the present state and attaches it to the host. Null means that the status
// item does not exist yet or that a menu is already attached or open, so callers must check before
// using it.
std::shared_ptr<Menu> StatusItemController::buildStatusMenu(const std::string& reason) {
    StatusItemHost& host = deps_.host;
    // A popped-up menu counts as presenting too: a second one must not open over it.
    if (!created_ || host.isMenuAttached() || host.isMenuOpen()) {
        log("status: menu (suppressed: already presenting)");
        return nullptr;
    }

    auto menu = std::make_shared<Menu>();
    QPointer<StatusItemController> self(this);
    // The menu owns these callbacks, so the raw pointer never outlives it.
    Menu* raw = menu.get();
    // The controller is checked as well, because the host or a posted pop-up can keep the menu
    // alive after it is gone.
    menu->willHighlightItem = [self, raw](std::optional<std::size_t> index) {
        if (self) {
            self->menuWillHighlightItem(raw, index);
        }
    };
    menu->didClose = [self, raw] {
        if (self) {
            self->menuDidClose(raw);
        }
    };
    // Forgets the previous menu's armed row, so that later refreshes and highlights cannot use old
    // positions when this menu has no such row.
    armedMenu_.reset();
    holdRowCount_ = 0;

    const bool pending = deps_.armState.kernelRestorePending();
    const bool armed = deps_.armState.isEnabled();
    const bool staysArmed = deps_.preferences.boolValue(PreferenceKeys::staysArmed);
    bool anyStateRow = false;
    if (pending) {
        MenuItem pendingRow;
        pendingRow.title = "Lid sleep restoration pending";
        pendingRow.image =
            deps_.images.systemSymbol(ImageSource::kWarningSymbol, pendingRow.title,
                                      QSizeF(IconImages::kMenuRowImageHeight, IconImages::kMenuRowImageHeight));
        // Shown for information only; the row after it carries the retry.
        pendingRow.enabled = false;
        menu->addItem(std::move(pendingRow));
        menu->addItem(row("Retry Now", actions_.retryKernelRestoreFromMenu));
        anyStateRow = true;
    }
    if (armed && deps_.armState.lidNotHeld()) {
        MenuItem notHeldRow;
        notHeldRow.title = kLidNotHeldRow;
        notHeldRow.image =
            deps_.images.systemSymbol(ImageSource::kWarningSymbol, notHeldRow.title,
                                      QSizeF(IconImages::kMenuRowImageHeight, IconImages::kMenuRowImageHeight));
        notHeldRow.enabled = false;
        menu->addItem(std::move(notHeldRow));
    }
    if (armed) {
        const AttributedTitle title = armedRowTitle(false);
        MenuItem armedRow = row(title.text, actions_.disarmFromMenuRow);
        armedRow.titleColor = title.color;
        armedRow.titleWeight = title.weight;
        armedRow.titlePointSize = title.pointSize;
        armedRow.image = armedRowImage(false);
        // The rows above vary with the state, so the index is kept for restyling this row on
        // highlight and for finding the lease rows after it.
        armedRowIndex_ = menu->addItem(std::move(armedRow));
        armedMenu_ = menu;
        anyStateRow = true;
        // What holds the arm when no plain arm does: one disabled row per lease.
        const std::vector<std::string> holds = deps_.armState.leaseHoldTexts();
        holdRowsStart_ = armedRowIndex_ + 1;
        // Recorded so that refreshHoldRows stays within the lease rows and never overwrites the
        // separator or Settings below them.
        holdRowCount_ = holds.size();
        for (const std::string& hold : holds) {
            MenuItem holdRow;
            holdRow.title = hold;
            holdRow.enabled = false;
            menu->addItem(std::move(holdRow));
        }
    } else if (!pending) {
        // Offered only when nothing is armed and no restore is pending; a pending restore has its
        // retry row instead.
        menu->addItem(row(staysArmed ? "Arm Tavrin" : "Arm for Next Close", actions_.armFromMenuRow));
        // The timed rows appear only when the owner supplies an action for them.
        if (actions_.armForFromMenuRow) {
            for (const int hours : kTimedRowHours) {
                // Copied into the row's callback, so that the row does not depend on this
                // controller still being there.
                const auto arm = actions_.armForFromMenuRow;
                menu->addItem(row("Arm for " + std::to_string(hours) + (hours == 1 ? " Hour" : " Hours"),
                                  [arm, hours] { arm(std::chrono::hours(hours)); }));
            }
        }
        anyStateRow = true;
    }
    if (anyStateRow) {
        menu->addSeparator();
    }
    menu->addItem(row("Settings…", actions_.openSettings));
    menu->addSeparator();
    MenuItem quit = row("Quit Tavrin", actions_.terminate);
    quit.keyEquivalent = "q";
    menu->addItem(std::move(quit));

    const bool window = deps_.activation.hasVisibleMainWindow();
    log("status: menu (native " + reason + ", active=" + word(deps_.activation.isActive()) +
        ", window=" + word(window) + ")");
    // Attaching lets the platform open the menu on a click, and it makes a further buildStatusMenu
    // return null until the menu is detached.
    host.attachMenu(menu);
    return menu;
}

void StatusItemController::popUpStatusMenu() {
    std::shared_ptr<Menu> menu = buildStatusMenu("manual");
    if (!menu) {
        return;
    }
    StatusItemHost& host = deps_.host;
    // This path shows the menu itself.
    if (host.attachedMenu() == menu) {
        // Left attached, the menu would also be opened by the platform and would make handleClick
        // ignore clicks.
        host.detachMenu();
    }
    // Activation is skipped when the application is in front or has a main window showing.
    if (!deps_.activation.hasVisibleMainWindow() && !deps_.activation.isActive()) {
        deps_.activation.activateIgnoringOtherApps();
    }
    QPointer<StatusItemController> self(this);
    // Posted rather than run here, so that the menu opens from the scheduler and not inside the
    // click's handling. The captured pointer keeps the menu alive until then.
    deps_.scheduler.post([self, menu] {
        if (!self) {
            return;
        }
        StatusItemHost& host = self->deps_.host;
        host.setHighlighted(true);
        // Tells menuDidClose that the highlight was set here and has to be cleared when the menu
        // closes.
        self->highlightedForPopUp_ = true;
        // The position is relative to the button: its left edge, just past its height. The call
        // may last until the menu closes, and a chosen row could destroy the controller meanwhile,
        // so self is checked again afterwards.
        host.popUpMenu(menu, QPoint(0, host.buttonSize().height() + kPopUpOffset));
        // A host whose pop-up returns at once keeps the button pressed until the menu closes.
        if (self && !host.isMenuOpen()) {
            host.setHighlighted(false);
            self->highlightedForPopUp_ = false;
        }
    });
}

void StatusItemController::handleClick(const StatusClick& click) {
    // A modified left click counts on release, as handleLeftMouseDown let its press pass without
    // building a menu.
    const bool rightClick = click.kind == StatusClick::Kind::rightMouseUp ||
                            (click.kind == StatusClick::Kind::leftMouseUp && controlOrOption(click));
    if (rightClick) {
        handleRightClick(RightClickSource::buttonAction, click);
        return;
    }
    // The platform is showing the attached menu.
    if (deps_.host.isMenuAttached()) {
        return;
    }
    popUpStatusMenu();
}

StatusItemHost::MonitorVerdict StatusItemController::handleLeftMouseDown(const StatusClick& click) {
    // Presses outside the button are not ours, and modified ones are handled as right clicks on
    // release.
    if (!click.inStatusButtonWindow || controlOrOption(click)) {
        return StatusItemHost::MonitorVerdict::pass;
    }
    // Attached now, the platform opens it for this very click.
    if (!deps_.host.isMenuAttached()) {
        // The result can be ignored: the host has the menu attached, or building was suppressed.
        buildStatusMenu("mouse-down");
    }
    // Passing the press on is what lets the platform open the menu just attached.
    return StatusItemHost::MonitorVerdict::pass;
}

StatusItemHost::MonitorVerdict StatusItemController::handleLocalRightMouseUp(const StatusClick& click) {
    if (!click.inStatusButtonWindow) {
        return StatusItemHost::MonitorVerdict::pass;
    }
    handleRightClick(RightClickSource::localMonitor, click);
    // Swallowed, so that the same click is not delivered further after being handled here.
    return StatusItemHost::MonitorVerdict::swallow;
}

void StatusItemController::handleGlobalRightMouseUp(const StatusClick& click) {
    const std::optional<QRect> frame = deps_.host.buttonWindowFrame();
    // The position is tested against the button's frame here instead of relying on
    // inStatusButtonWindow; without a frame the click is ignored.
    if (frame && frame->contains(deps_.host.mouseLocation())) {
        handleRightClick(RightClickSource::globalMonitor, click);
    }
}

// One physical click can arrive through the button action, the local monitor and the global
// monitor. All of them meet here, and the deduper lets a single one act.
void StatusItemController::handleRightClick(RightClickSource source, const StatusClick& click) {
    const auto trigger = click.kind == StatusClick::Kind::leftMouseUp ? RightClickDeduper::Trigger::modifiedLeftMouse
                                                                      : RightClickDeduper::Trigger::rightMouse;
    const double now = std::chrono::duration<double>(deps_.clock.uptime()).count();
    const RightClickDeduper::Verdict verdict =
        rightClickDeduper_.judge(source, trigger, click.eventNumber, click.timestamp, now);
    // Read at each click, so a changed preference applies without any rewiring.
    const bool toggle = deps_.preferences.boolValue(PreferenceKeys::armWithRightClick);
    // Logged before duplicates are dropped, so that a suppressed delivery still leaves a trace
    // with its suffix.
    log(std::string("status: right-click (") + rawValue(source) + ", active=" + word(deps_.activation.isActive()) +
        ", " + (toggle ? "toggle" : "menu") + verdict.logSuffix + ") [evt#" + std::to_string(click.eventNumber) +
        " ts=" + threeDecimals(click.timestamp) + "]");
    if (verdict.duplicate || !created_) {
        return;
    }
    if (toggle) {
        if (actions_.toggleArmed) {
            actions_.toggleArmed();
        }
    } else {
        popUpStatusMenu();
    }
}

void StatusItemController::menuDidClose(const Menu* menu) {
    // From here on, refreshes and highlights leave the closed menu alone.
    armedMenu_.reset();
    StatusItemHost& host = deps_.host;
    // Detached, the next click goes through the monitor again.
    if (host.attachedMenu().get() == menu) {
        host.detachMenu();
    }
    // Covers a pop-up that returned while the menu was still open; the flag keeps highlights set
    // by the platform untouched.
    if (highlightedForPopUp_) {
        highlightedForPopUp_ = false;
        host.setHighlighted(false);
    }
}

// Runs as the highlight moves and restyles the armed row alone, because its fixed text and image
// colours would not follow the selection by themselves.
void StatusItemController::menuWillHighlightItem(const Menu* menu, std::optional<std::size_t> index) {
    const std::shared_ptr<Menu> armedMenu = armedMenu_.lock();
    if (!armedMenu) {
        return;
    }
    const MenuItem* current = armedMenu->item(armedRowIndex_);
    if (current == nullptr) {
        return;
    }
    // An empty index, when no row is highlighted, compares unequal and so gives the row its normal
    // colours back.
    const bool highlighted = armedMenu.get() == menu && index == armedRowIndex_;
    const AttributedTitle title = armedRowTitle(highlighted);
    // Starts from the current item, so that its action is kept while the look is replaced.
    MenuItem restyled = *current;
    restyled.title = title.text;
    restyled.titleColor = title.color;
    restyled.titleWeight = title.weight;
    restyled.titlePointSize = title.pointSize;
    restyled.image = armedRowImage(highlighted);
    armedMenu->updateItem(armedRowIndex_, std::move(restyled));
}

StatusItemController::AttributedTitle StatusItemController::armedRowTitle(bool highlighted) const {
    return AttributedTitle{
        deps_.preferences.boolValue(PreferenceKeys::staysArmed) ? "Armed" : "Armed for Next Close",
        highlighted ? IconImages::kSelectedMenuItemTextColor
                    : IconImages::armedRowTint(deps_.host.effectiveAppearance()),
        MenuFontWeight::medium,
        kArmedRowPointSize,
    };
}

MenuImage StatusItemController::armedRowImage(bool highlighted) const {
    const MenuImage image = deps_.images.bundleImage(kActiveImage, IconImages::kMenuRowImageHeight);
    // Without the artwork the row simply has no image; there is no circle in its place as there is
    // for the icon.
    if (image.isNull()) {
        return {};
    }
    // Follows the same colour choice as armedRowTitle, so that text and image match in both
    // states.
    return IconImages::tintShape(image, highlighted ? IconImages::kSelectedMenuItemTextColor
                                                    : IconImages::armedRowTint(deps_.host.effectiveAppearance()));
}

} // namespace tavrin
