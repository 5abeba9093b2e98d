// AppKit (<AppKit/AppKit.h>): the application, workspace, screens, status bar, menus, events, windows, images,
// pasteboard and accessibility calls the macOS sources make, with the selectors and constants of Apple's AppKit
// reference. Only what the sources use is declared.
#pragma once
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

// Holds declarations with no method bodies, so sources that include it can be compiled against
// AppKit's names while the behaviour comes from the framework itself. Input arrives as NSEvent
// objects, through monitor blocks or the application's currentEvent. A status item leads to its
// button, and from there to the window and frame that place it on screen, while menus report back
// through a delegate. Geometry types are Core Graphics structs under other names, so values pass
// between the two without conversion.
typedef CGRect NSRect;
typedef CGPoint NSPoint;
typedef CGSize NSSize;
// Distances inward from the four edges. Positional initialisers must follow this order: {10, 0, 0,
// 0} insets the top by 10.
struct NSEdgeInsets {
    CGFloat top;
    CGFloat left;
    CGFloat bottom;
    CGFloat right;
};
typedef struct NSEdgeInsets NSEdgeInsets;
extern "C" NSPoint NSMakePoint(CGFloat x, CGFloat y);
extern "C" NSSize NSMakeSize(CGFloat w, CGFloat h);

@class NSWindow, NSView, NSMenu, NSImage, NSEvent, NSStatusBarButton, NSAppearance;

// Application.
@interface NSResponder : NSObject
@end
@interface NSApplication : NSResponder
@property(class, readonly, strong) NSApplication* sharedApplication;
@property(readonly, strong) NSEvent* currentEvent;
- (void)terminate:(id)sender;
@end
extern NSApplication* NSApp;
extern NSNotificationName const NSApplicationDidChangeScreenParametersNotification;
extern "C" void NSBeep(void);

// Workspace.
@interface NSRunningApplication : NSObject
+ (instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
// Nil for a process that has no bundle identifier, such as a bare command-line tool.
@property(readonly, copy) NSString* bundleIdentifier;
@end
@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// The workspace has a centre of its own: the sleep and wake notifications below are posted here,
// and an observer added to NSNotificationCenter's defaultCenter does not receive them.
@property(readonly, strong) NSNotificationCenter* notificationCenter;
- (BOOL)openURL:(NSURL*)url;
@property(readonly) BOOL accessibilityDisplayShouldReduceMotion;
@end
extern NSNotificationName const NSWorkspaceWillSleepNotification;
extern NSNotificationName const NSWorkspaceDidWakeNotification;
// Separate from the wake of the machine, because displays can sleep while the system keeps
// running.
extern NSNotificationName const NSWorkspaceScreensDidWakeNotification;

// Screens.
typedef NSString* NSDeviceDescriptionKey;
@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
// In points, in the global space whose origin is the bottom left of the primary screen with y
// growing upwards. Screens to the left of it or below it have negative origins.
@property(readonly) NSRect frame;
// Backing pixels per point: at 2.0, an area 100 points wide is 200 pixels wide.
@property(readonly) CGFloat backingScaleFactor;
@property(readonly) NSEdgeInsets safeAreaInsets;
// The unobscured strips on either side of a camera housing; both are empty rectangles on a screen
// without one. The housing's width is what they leave over: a frame 1500 wide with strips of 650
// each gives 200.
@property(readonly) NSRect auxiliaryTopLeftArea;
@property(readonly) NSRect auxiliaryTopRightArea;
// The "NSScreenNumber" entry is an NSNumber holding the display's CGDirectDisplayID, the link from
// a screen to calls such as CGDisplayIsBuiltin.
@property(readonly, copy) NSDictionary<NSDeviceDescriptionKey, id>* deviceDescription;
@end

// Pasteboard.
typedef NSString* NSPasteboardType;
extern NSPasteboardType const NSPasteboardTypeString;
// Writing takes two steps: clearContents empties the pasteboard and takes ownership, then
// setString:forType: adds the text. Without the first step the write fails when another
// application is the owner. Reading gives nil when no string is present.
@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (NSString*)stringForType:(NSPasteboardType)dataType;
@end

// Accessibility.
typedef NSString* NSAccessibilityNotificationName;
typedef NSString* NSAccessibilityNotificationUserInfoKey;
// Goes into the notification's userInfo wrapped in an NSNumber, under NSAccessibilityPriorityKey.
typedef NS_ENUM(NSInteger, NSAccessibilityPriorityLevel) {
    NSAccessibilityPriorityLow = 10,
    NSAccessibilityPriorityMedium = 50,
    NSAccessibilityPriorityHigh = 90,
};
extern NSAccessibilityNotificationName const NSAccessibilityAnnouncementRequestedNotification;
extern NSAccessibilityNotificationUserInfoKey const NSAccessibilityAnnouncementKey;
extern NSAccessibilityNotificationUserInfoKey const NSAccessibilityPriorityKey;
extern "C" void
NSAccessibilityPostNotificationWithUserInfo(id element, NSAccessibilityNotificationName notification,
                                            NSDictionary<NSAccessibilityNotificationUserInfoKey, id>* userInfo);

// Appearance.
typedef NSString* NSAppearanceName;
extern NSAppearanceName const NSAppearanceNameAqua;
extern NSAppearanceName const NSAppearanceNameDarkAqua;
// The match returns one of the names passed in, or nil, so telling dark from light needs both Aqua
// and DarkAqua in the list.
@interface NSAppearance : NSObject
- (NSAppearanceName)bestMatchFromAppearancesWithNames:(NSArray<NSAppearanceName>*)appearances;
@end

// Events.
typedef NS_ENUM(NSUInteger, NSEventType) {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
};
// A mask is the bit at the event type's number: right mouse up is type 4, so its mask is 1 << 4 =
// 16. The ULL suffix keeps the shift in the 64 bits of the underlying type.
typedef NS_OPTIONS(unsigned long long, NSEventMask) {
    NSEventMaskLeftMouseDown = 1ULL << NSEventTypeLeftMouseDown,
    NSEventMaskLeftMouseUp = 1ULL << NSEventTypeLeftMouseUp,
    NSEventMaskRightMouseUp = 1ULL << NSEventTypeRightMouseUp,
};
// The same bits as the kCGEventFlagMask constants (1 << 17 is 0x00020000), but not the same as
// Carbon's cmdKey family.
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
    NSEventModifierFlagShift = 1 << 17,
    NSEventModifierFlagControl = 1 << 18,
    NSEventModifierFlagOption = 1 << 19,
    NSEventModifierFlagCommand = 1 << 20,
};
// A local monitor sees events on their way into this application and decides their fate: returning
// the event passes it on, returning nil swallows it. A global monitor only observes events bound
// for other applications. The object returned by either call must be kept, since removeMonitor:
// needs it.
@interface NSEvent : NSObject
@property(readonly) NSEventType type;
@property(readonly) NSEventModifierFlags modifierFlags;
@property(readonly) NSInteger eventNumber;
// Seconds since system startup, so it can't be compared with NSDate's 1970-based times.
@property(readonly) NSTimeInterval timestamp;
@property(readonly, weak) NSWindow* window;
// The pointer's position at the time of the call, in screen coordinates, not where some earlier
// event took place.
@property(class, readonly) NSPoint mouseLocation;
+ (id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(NSEvent* (^)(NSEvent* event))block;
+ (id)addGlobalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(void (^)(NSEvent* event))block;
+ (void)removeMonitor:(id)eventMonitor;
@end

// Images, fonts and colours.
@interface NSImage : NSObject
- (instancetype)initWithCGImage:(CGImageRef)cgImage size:(NSSize)size;
// The template flag is a property named "template", a keyword of C++: Objective-C++ calls its accessors.
- (BOOL)isTemplate;
- (void)setTemplate:(BOOL)isTemplate;
@property(copy) NSString* accessibilityDescription;
@end
typedef CGFloat NSFontWeight;
extern const NSFontWeight NSFontWeightRegular;
extern const NSFontWeight NSFontWeightMedium;
extern const NSFontWeight NSFontWeightSemibold;
extern const NSFontWeight NSFontWeightBold;
@interface NSFont : NSObject
+ (NSFont*)menuFontOfSize:(CGFloat)fontSize;
+ (NSFont*)systemFontOfSize:(CGFloat)fontSize weight:(NSFontWeight)weight;
@property(readonly) CGFloat pointSize;
@end
@interface NSColor : NSObject
+ (NSColor*)colorWithSRGBRed:(CGFloat)red green:(CGFloat)green blue:(CGFloat)blue alpha:(CGFloat)alpha;
@end
extern NSAttributedStringKey const NSFontAttributeName;
extern NSAttributedStringKey const NSForegroundColorAttributeName;

// Views, windows and controls.
typedef NS_OPTIONS(NSUInteger, NSWindowCollectionBehavior) {
    // CanJoinAllSpaces shows the window in every Space, Stationary holds it still during Mission
    // Control, IgnoresCycle leaves it out of window cycling, and FullScreenAuxiliary lets it share
    // a Space with a full-screen window.
    NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
    NSWindowCollectionBehaviorStationary = 1 << 4,
    NSWindowCollectionBehaviorIgnoresCycle = 1 << 6,
    NSWindowCollectionBehaviorFullScreenAuxiliary = 1 << 8,
};
typedef NSInteger NSWindowLevel;
@interface NSWindow : NSResponder
@property(readonly) NSRect frame;
// Windows of a higher level stay in front of those of a lower one, whatever the order within a
// level.
@property NSWindowLevel level;
@property NSWindowCollectionBehavior collectionBehavior;
// When YES, clicks pass through to whatever lies beneath.
@property BOOL ignoresMouseEvents;
@end
@interface NSView : NSResponder
@property(readonly, weak) NSWindow* window;
@property(readonly) NSRect frame;
// The appearance the view is drawn with, inherited from its ancestors when it sets none itself.
@property(readonly, strong) NSAppearance* effectiveAppearance;
@property(copy) NSString* toolTip;
@property(copy) NSString* accessibilityLabel;
@end
@interface NSControl : NSView
@property(weak) id target;
@property SEL action;
- (NSInteger)sendActionOn:(NSEventMask)mask;
@end
@interface NSButton : NSControl
@property(strong) NSImage* image;
- (void)highlight:(BOOL)flag;
@end
@interface NSStatusBarButton : NSButton
@end

// Menus.
@class NSMenuItem;
// The highlight callback gets a nil item when the highlight leaves the menu without moving to
// another item.
@protocol NSMenuDelegate <NSObject>
@optional
- (void)menuWillOpen:(NSMenu*)menu;
- (void)menuDidClose:(NSMenu*)menu;
- (void)menu:(NSMenu*)menu willHighlightItem:(NSMenuItem*)item;
@end
@interface NSMenu : NSObject
- (instancetype)initWithTitle:(NSString*)title;
// YES by default, in which case AppKit works out each item's enabled state from its target and
// action and overrides a value set by hand.
@property BOOL autoenablesItems;
// Weak: something else must own the delegate, or the callbacks silently stop.
@property(weak) id<NSMenuDelegate> delegate;
@property(readonly) NSInteger numberOfItems;
- (void)addItem:(NSMenuItem*)newItem;
- (NSMenuItem*)itemAtIndex:(NSInteger)index;
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item atLocation:(NSPoint)location inView:(NSView*)view;
@end
@interface NSMenuItem : NSObject
+ (NSMenuItem*)separatorItem;
- (instancetype)initWithTitle:(NSString*)string action:(SEL)selector keyEquivalent:(NSString*)charCode;
@property(copy) NSString* title;
// Shown in place of title when set.
@property(copy) NSAttributedString* attributedTitle;
@property(strong) NSImage* image;
@property(getter=isEnabled) BOOL enabled;
@property(copy) NSString* keyEquivalent;
// Command by default, so a shortcut without it needs the mask set explicitly.
@property NSEventModifierFlags keyEquivalentModifierMask;
@property NSInteger tag;
@property(weak) id target;
@property SEL action;
@property(readonly, getter=isSeparatorItem) BOOL separatorItem;
@end

// The status bar.
extern const CGFloat NSVariableStatusItemLength;
// The status bar does not keep the item alive: the caller must hold a strong reference, or it
// vanishes from the menu bar.
@interface NSStatusItem : NSObject
@property(readonly, strong) NSStatusBarButton* button;
// While a menu is set, a click opens it and the button's action is not sent.
@property(strong) NSMenu* menu;
@property(getter=isVisible) BOOL visible;
@end
@interface NSStatusBar : NSObject
@property(class, readonly, strong) NSStatusBar* systemStatusBar;
- (NSStatusItem*)statusItemWithLength:(CGFloat)length;
- (void)removeStatusItem:(NSStatusItem*)item;
@end
