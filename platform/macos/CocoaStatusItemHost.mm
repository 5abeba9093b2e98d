#include "platform/macos/CocoaStatusItemHost.h"

#include "platform/macos/CocoaMenu.h"
#include "platform/macos/logic/CocoaEvents.h"
#include "platform/macos/logic/CocoaGeometry.h"

#import <AppKit/AppKit.h>

// The button's target: hands its action to the host's handler.
@interface TavrinStatusButtonTarget : NSObject {
@public
    std::function<void(NSEvent*)> clicked;
}
- (void)clicked:(id)sender;
@end

@implementation TavrinStatusButtonTarget
- (void)clicked:(id)sender {
    (void)sender;
    if (clicked) {
        clicked(NSApp.currentEvent);
    }
}
@end

// Tells a handler when an observed key path changes (the button's effective appearance).
@interface TavrinKeyPathForwarder : NSObject {
@public
    std::function<void()> changed;
}
@end

@implementation TavrinKeyPathForwarder
- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    (void)keyPath;
    (void)object;
    (void)change;
    (void)context;
    if (changed) {
        changed();
    }
}
@end

namespace tavrin::macos {

namespace {

double primaryScreenHeight() {
    NSArray<NSScreen*>* screens = NSScreen.screens;
    return screens.count > 0 ? screens[0].frame.size.height : 0;
}

class EventMonitor final : public Registration {
public:
    explicit EventMonitor(id monitor) : monitor_(monitor) {}
    ~EventMonitor() override { [NSEvent removeMonitor:monitor_]; }

private:
    id monitor_;
};

class KeyPathObservation final : public Registration {
public:
    KeyPathObservation(NSObject* object, NSString* keyPath, std::function<void()> handler)
        : object_(object), keyPath_(keyPath), forwarder_([[TavrinKeyPathForwarder alloc] init]) {
        forwarder_->changed = std::move(handler);
        [object_ addObserver:forwarder_ forKeyPath:keyPath_ options:NSKeyValueObservingOptionNew context:nullptr];
    }
    ~KeyPathObservation() override {
        [object_ removeObserver:forwarder_ forKeyPath:keyPath_];
        forwarder_->changed = nullptr;
    }

private:
    NSObject* object_;
    NSString* keyPath_;
    TavrinKeyPathForwarder* forwarder_;
};

} // namespace

struct CocoaStatusItemHost::Item {
    NSStatusItem* statusItem = nil;
    TavrinStatusButtonTarget* target = nil;
    MenuImage image;
    std::string label;
    std::string toolTip;
    bool highlighted = false;
    ButtonAction action;
    std::unique_ptr<CocoaMenu> attached;
    std::unique_ptr<CocoaMenu> poppedUp;

    StatusClick click(NSEvent* event, StatusClick::Kind kind) const {
        StatusClick click;
        click.kind = kind;
        click.modifiers = modifierFlags(static_cast<std::uint64_t>(event.modifierFlags));
        click.eventNumber = event.eventNumber;
        click.timestamp = event.timestamp;
        NSWindow* buttonWindow = statusItem.button.window;
        click.inStatusButtonWindow = event.window == buttonWindow || (event.window == nil && buttonWindow == nil);
        return click;
    }
};

CocoaStatusItemHost::CocoaStatusItemHost() : item_(std::make_unique<Item>()) {
    item_->statusItem = [NSStatusBar.systemStatusBar statusItemWithLength:NSVariableStatusItemLength];
    item_->statusItem.visible = NO;
    item_->target = [[TavrinStatusButtonTarget alloc] init];
    Item* item = item_.get();
    item_->target->clicked = [item](NSEvent* event) {
        const auto kind = statusClickKind(static_cast<std::uint64_t>(event.type));
        if (kind && item->action) {
            // A copy: the action may replace itself.
            const ButtonAction action = item->action;
            action(item->click(event, *kind));
        }
    };
    NSStatusBarButton* button = item_->statusItem.button;
    button.target = item_->target;
    button.action = @selector(clicked:);
    [button sendActionOn:NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp];
}

CocoaStatusItemHost::~CocoaStatusItemHost() {
    item_->target->clicked = nullptr;
    item_->statusItem.menu = nil;
    [NSStatusBar.systemStatusBar removeStatusItem:item_->statusItem];
}

void CocoaStatusItemHost::setVisible(bool visible) {
    item_->statusItem.visible = visible;
}

bool CocoaStatusItemHost::isVisible() const {
    return item_->statusItem.visible;
}

void CocoaStatusItemHost::setImage(const MenuImage& image) {
    item_->image = image;
    item_->statusItem.button.image = CocoaMenu::image(image);
}

MenuImage CocoaStatusItemHost::image() const {
    return item_->image;
}

void CocoaStatusItemHost::setAccessibilityLabel(const std::string& label) {
    item_->label = label;
    item_->statusItem.button.accessibilityLabel = [NSString stringWithUTF8String:label.c_str()];
}

std::string CocoaStatusItemHost::accessibilityLabel() const {
    return item_->label;
}

void CocoaStatusItemHost::setToolTip(const std::string& toolTip) {
    item_->toolTip = toolTip;
    item_->statusItem.button.toolTip = [NSString stringWithUTF8String:toolTip.c_str()];
}

std::string CocoaStatusItemHost::toolTip() const {
    return item_->toolTip;
}

void CocoaStatusItemHost::setHighlighted(bool highlighted) {
    item_->highlighted = highlighted;
    [item_->statusItem.button highlight:highlighted];
}

bool CocoaStatusItemHost::isHighlighted() const {
    return item_->highlighted;
}

void CocoaStatusItemHost::setButtonAction(ButtonAction action) {
    item_->action = std::move(action);
}

std::unique_ptr<Registration> CocoaStatusItemHost::addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) {
    if (!monitor) {
        return nullptr;
    }
    Item* item = item_.get();
    auto shared = std::make_shared<LocalMonitor>(std::move(monitor));
    id token = [NSEvent addLocalMonitorForEventsMatchingMask:static_cast<NSEventMask>(eventMask(kind))
                                                     handler:^NSEvent*(NSEvent* event) {
                                                       const MonitorVerdict verdict =
                                                           (*shared)(item->click(event, kind));
                                                       return verdict == MonitorVerdict::swallow ? nil : event;
                                                     }];
    if (token == nil) {
        return nullptr;
    }
    return std::make_unique<EventMonitor>(token);
}

std::unique_ptr<Registration> CocoaStatusItemHost::addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) {
    if (!monitor) {
        return nullptr;
    }
    Item* item = item_.get();
    auto shared = std::make_shared<GlobalMonitor>(std::move(monitor));
    id token = [NSEvent addGlobalMonitorForEventsMatchingMask:static_cast<NSEventMask>(eventMask(kind))
                                                      handler:^(NSEvent* event) {
                                                        (*shared)(item->click(event, kind));
                                                      }];
    if (token == nil) {
        return nullptr;
    }
    return std::make_unique<EventMonitor>(token);
}

QPoint CocoaStatusItemHost::mouseLocation() const {
    const NSPoint location = NSEvent.mouseLocation;
    const ScreenRect point = desktopRect(CocoaRect{location.x, location.y, 0, 0}, primaryScreenHeight());
    return QPoint(static_cast<int>(point.x), static_cast<int>(point.y));
}

void CocoaStatusItemHost::attachMenu(std::shared_ptr<Menu> menu) {
    if (!menu) {
        detachMenu();
        return;
    }
    item_->attached = std::make_unique<CocoaMenu>(std::move(menu));
    item_->statusItem.menu = item_->attached->nsMenu();
}

void CocoaStatusItemHost::detachMenu() {
    item_->statusItem.menu = nil;
    item_->attached.reset();
}

std::shared_ptr<Menu> CocoaStatusItemHost::attachedMenu() const {
    return item_->attached ? item_->attached->model() : nullptr;
}

void CocoaStatusItemHost::popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) {
    if (!menu) {
        return;
    }
    item_->poppedUp = std::make_unique<CocoaMenu>(std::move(menu));
    // The button's coordinates are flipped (y down), as the port's position is.
    [item_->poppedUp->nsMenu() popUpMenuPositioningItem:nil
                                             atLocation:NSMakePoint(positionInButton.x(), positionInButton.y())
                                                 inView:item_->statusItem.button];
}

bool CocoaStatusItemHost::isMenuOpen() const {
    return (item_->attached && item_->attached->isOpen()) || (item_->poppedUp && item_->poppedUp->isOpen());
}

Appearance CocoaStatusItemHost::effectiveAppearance() const {
    NSAppearance* appearance = item_->statusItem.button.effectiveAppearance;
    NSAppearanceName match =
        [appearance bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
    return [match isEqual:NSAppearanceNameDarkAqua] ? Appearance::dark : Appearance::light;
}

std::unique_ptr<Registration> CocoaStatusItemHost::observeAppearance(std::function<void()> handler) {
    if (!handler) {
        return nullptr;
    }
    return std::make_unique<KeyPathObservation>(item_->statusItem.button, @"effectiveAppearance", std::move(handler));
}

QSize CocoaStatusItemHost::buttonSize() const {
    const NSSize size = item_->statusItem.button.frame.size;
    return QSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

std::optional<QRect> CocoaStatusItemHost::buttonWindowFrame() const {
    NSWindow* window = item_->statusItem.button.window;
    if (window == nil) {
        return std::nullopt;
    }
    const NSRect frame = window.frame;
    const ScreenRect rect = desktopRect(CocoaRect{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height},
                                        primaryScreenHeight());
    return QRect(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                 static_cast<int>(rect.height));
}

} // namespace tavrin::macos
