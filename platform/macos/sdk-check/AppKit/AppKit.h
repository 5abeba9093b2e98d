// AppKit (<AppKit/AppKit.h>): the application, workspace, screens, status bar, menus, events, windows, images,
// pasteboard and accessibility calls the macOS sources make, with the selectors and constants of Apple's AppKit
// reference. Only what the sources use is declared.
#pragma once
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

typedef CGRect NSRect;
typedef CGPoint NSPoint;
typedef CGSize NSSize;
struct NSEdgeInsets {
    CGFloat top;
    CGFloat left;
    CGFloat bottom;
    CGFloat right;
};
typedef struct NSEdgeInsets NSEdgeInsets;
extern "C" NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h);

@class NSWindow, NSView, NSMenu, NSImage, NSEvent, NSStatusBarButton, NSAppearance;

// Application.
typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy){
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};
@interface NSResponder : NSObject
@end
@interface NSApplication : NSResponder
@property(class, readonly, strong) NSApplication* sharedApplication;
@property(readonly) NSWindow* mainWindow;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end
extern NSApplication* NSApp;
extern NSNotificationName const NSApplicationDidChangeScreenParametersNotification;
extern "C" void NSBeep(void);

// Workspace.
@interface NSRunningApplication : NSObject
+ (instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(readonly, copy) NSString* bundleIdentifier;
@end
@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, strong) NSNotificationCenter* notificationCenter;
- (BOOL)openURL:(NSURL*)url;
@property(readonly) BOOL accessibilityDisplayShouldReduceMotion;
@end
extern NSNotificationName const NSWorkspaceWillSleepNotification;
extern NSNotificationName const NSWorkspaceDidWakeNotification;
extern NSNotificationName const NSWorkspaceScreensDidWakeNotification;
extern NSNotificationName const NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification;

// Screens.
typedef NSString* NSDeviceDescriptionKey;
@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
@property(readonly) CGFloat backingScaleFactor;
@property(readonly) NSEdgeInsets safeAreaInsets;
@property(readonly) NSRect auxiliaryTopLeftArea;
@property(readonly) NSRect auxiliaryTopRightArea;
@property(readonly, copy) NSDictionary<NSDeviceDescriptionKey, id>* deviceDescription;
@end

// Pasteboard.
typedef NSString* NSPasteboardType;
extern NSPasteboardType const NSPasteboardTypeString;
@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (NSString*)stringForType:(NSPasteboardType)dataType;
@end

// Accessibility.
typedef NSString* NSAccessibilityNotificationName;
typedef NSString* NSAccessibilityNotificationUserInfoKey;
typedef NS_ENUM(NSInteger, NSAccessibilityPriorityLevel){
    NSAccessibilityPriorityLow = 10,
    NSAccessibilityPriorityMedium = 50,
    NSAccessibilityPriorityHigh = 90,
};
extern NSAccessibilityNotificationName const NSAccessibilityAnnouncementRequestedNotification;
extern NSAccessibilityNotificationUserInfoKey const NSAccessibilityAnnouncementKey;
extern NSAccessibilityNotificationUserInfoKey const NSAccessibilityPriorityKey;
extern "C" void NSAccessibilityPostNotificationWithUserInfo(id element, NSAccessibilityNotificationName notification,
                                                            NSDictionary<NSAccessibilityNotificationUserInfoKey, id>* userInfo);
