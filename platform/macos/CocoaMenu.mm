#include "platform/macos/CocoaMenu.h"

#include "platform/macos/logic/CocoaEvents.h"
#include "platform/macos/logic/MenuSession.h"

#include <QImage>

namespace tavrin::macos {
struct CocoaMenuState;
}

// The NSMenu's delegate and every row's target, forwarding to the menu's state while it lives.
@interface TavrinMenuBridge : NSObject <NSMenuDelegate> {
@public
    std::weak_ptr<tavrin::macos::CocoaMenuState> state;
}
- (void)choose:(NSMenuItem*)sender;
@end

namespace tavrin::macos {

struct CocoaMenuState {
    explicit CocoaMenuState(std::shared_ptr<Menu> menu) : session(std::move(menu)) {}
    MenuSession session;
    NSMenu* menu = nil;
    TavrinMenuBridge* bridge = nil;
};

struct CocoaMenu::State : CocoaMenuState {
    using CocoaMenuState::CocoaMenuState;
};

namespace {

NSString* nsString(const std::string& text) {
    NSString* string = [NSString stringWithUTF8String:text.c_str()];
    return string != nil ? string : @"";
}

NSFontWeight fontWeight(MenuFontWeight weight) {
    switch (weight) {
    case MenuFontWeight::medium:
        return NSFontWeightMedium;
    case MenuFontWeight::semibold:
        return NSFontWeightSemibold;
    case MenuFontWeight::bold:
        return NSFontWeightBold;
    case MenuFontWeight::regular:
        break;
    }
    return NSFontWeightRegular;
}

void style(NSMenuItem* row, const MenuItem& item) {
    row.title = nsString(item.title);
    if (item.titleColor || item.titleWeight != MenuFontWeight::regular || item.titlePointSize > 0) {
        const CGFloat size = item.titlePointSize > 0 ? item.titlePointSize : [NSFont menuFontOfSize:0].pointSize;
        NSMutableDictionary* attributes = [NSMutableDictionary dictionary];
        attributes[NSFontAttributeName] = [NSFont systemFontOfSize:size weight:fontWeight(item.titleWeight)];
        if (item.titleColor) {
            const QColor color = item.titleColor->toRgb();
            attributes[NSForegroundColorAttributeName] = [NSColor colorWithSRGBRed:color.redF()
                                                                             green:color.greenF()
                                                                              blue:color.blueF()
                                                                             alpha:color.alphaF()];
        }
        row.attributedTitle = [[NSAttributedString alloc] initWithString:row.title attributes:attributes];
    } else {
        row.attributedTitle = nil;
    }
    row.image = CocoaMenu::image(item.image);
    row.enabled = item.enabled;
    row.keyEquivalent = nsString(item.keyEquivalent);
    row.keyEquivalentModifierMask = static_cast<NSEventModifierFlags>(cocoaModifierFlags(item.keyModifiers));
}

NSMenuItem* makeRow(const MenuItem& item, std::size_t index, TavrinMenuBridge* bridge) {
    if (item.isSeparator) {
        return [NSMenuItem separatorItem];
    }
    NSMenuItem* row = [[NSMenuItem alloc] initWithTitle:@"" action:@selector(choose:) keyEquivalent:@""];
    row.tag = static_cast<NSInteger>(index);
    row.target = bridge;
    if (item.standardAction == StandardAction::terminate) {
        // The application's own quit, as a Mac menu sends it.
        row.action = @selector(terminate:);
        row.target = NSApp;
    }
    style(row, item);
    return row;
}

} // namespace

CocoaMenu::CocoaMenu(std::shared_ptr<Menu> menu) : state_(std::make_shared<State>(std::move(menu))) {
    state_->menu = [[NSMenu alloc] initWithTitle:@""];
    state_->menu.autoenablesItems = NO;
    state_->bridge = [[TavrinMenuBridge alloc] init];
    state_->bridge->state = std::static_pointer_cast<CocoaMenuState>(state_);
    state_->menu.delegate = state_->bridge;
    const auto& items = state_->session.model()->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        [state_->menu addItem:makeRow(items[i], i, state_->bridge)];
    }
    std::weak_ptr<State> weak = state_;
    state_->session.model()->setChangeHandler([weak](std::size_t index) {
        const auto state = weak.lock();
        const MenuItem* item = state ? state->session.model()->item(index) : nullptr;
        if (item == nullptr || static_cast<NSInteger>(index) >= state->menu.numberOfItems) {
            return;
        }
        NSMenuItem* row = [state->menu itemAtIndex:static_cast<NSInteger>(index)];
        if (!item->isSeparator && !row.separatorItem) {
            style(row, *item);
        }
    });
}

CocoaMenu::~CocoaMenu() {
    state_->session.model()->setChangeHandler(nullptr);
    state_->menu.delegate = nil;
}

NSMenu* CocoaMenu::nsMenu() const {
    return state_->menu;
}

const std::shared_ptr<Menu>& CocoaMenu::model() const {
    return state_->session.model();
}

bool CocoaMenu::isOpen() const {
    return state_->session.isOpen();
}

NSImage* CocoaMenu::image(const MenuImage& image) {
    if (image.isNull()) {
        return nil;
    }
    const QImage& pixels = image.image;
    CGImageRef cg = pixels.toCGImage();
    if (cg == nullptr) {
        return nil;
    }
    const double ratio = pixels.devicePixelRatio() > 0 ? pixels.devicePixelRatio() : 1;
    NSImage* result = [[NSImage alloc] initWithCGImage:cg
                                                  size:NSMakeSize(pixels.width() / ratio, pixels.height() / ratio)];
    CGImageRelease(cg);
    [result setTemplate:image.isTemplate];
    if (!image.accessibilityDescription.empty()) {
        result.accessibilityDescription = nsString(image.accessibilityDescription);
    }
    return result;
}

} // namespace tavrin::macos

@implementation TavrinMenuBridge
- (void)menuWillOpen:(NSMenu*)menu {
    (void)menu;
    if (auto alive = state.lock()) {
        alive->session.willOpen();
    }
}

- (void)menu:(NSMenu*)menu willHighlightItem:(NSMenuItem*)item {
    (void)menu;
    if (auto alive = state.lock()) {
        std::optional<std::size_t> index;
        if (item != nil && !item.separatorItem) {
            index = static_cast<std::size_t>(item.tag);
        }
        alive->session.willHighlight(index);
    }
}

- (void)menuDidClose:(NSMenu*)menu {
    (void)menu;
    if (auto alive = state.lock()) {
        alive->session.didClose();
    }
}

- (void)choose:(NSMenuItem*)sender {
    if (auto alive = state.lock()) {
        alive->session.chose(static_cast<std::size_t>(sender.tag));
    }
}
@end
