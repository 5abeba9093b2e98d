// User notifications (<UserNotifications/UserNotifications.h>), as the UserNotifications reference declares them.
#pragma once
#include <Foundation/Foundation.h>

// Notifications pass through one centre: the application asks for authorisation, wraps mutable
// content in a request with an identifier, and adds it. The identifier then serves to replace or
// remove what was delivered. Completion handlers may run on a background thread, so work on the
// interface must move to the main one.
typedef NS_OPTIONS(NSUInteger, UNAuthorizationOptions) {
    UNAuthorizationOptionBadge = (1 << 0),
    UNAuthorizationOptionSound = (1 << 1),
    UNAuthorizationOptionAlert = (1 << 2),
    UNAuthorizationOptionProvisional = (1 << 6),
};
typedef NS_OPTIONS(NSUInteger, UNNotificationPresentationOptions) {
    // What the delegate passes to its completion handler for a notification arriving while the
    // application is in front; 0 shows nothing. List puts it in Notification Centre, Banner on
    // screen.
    UNNotificationPresentationOptionBadge = (1 << 0),
    UNNotificationPresentationOptionSound = (1 << 1),
    UNNotificationPresentationOptionList = (1 << 3),
    UNNotificationPresentationOptionBanner = (1 << 4),
};

@class UNUserNotificationCenter, UNNotification, UNNotificationTrigger;

@interface UNNotificationContent : NSObject <NSCopying>
@property(readonly, copy) NSString* title;
@property(readonly, copy) NSString* body;
@end
@interface UNMutableNotificationContent : UNNotificationContent
@property(copy) NSString* title;
// Redeclared without readonly, which adds the setter the parent class lacks.
@property(copy) NSString* body;
@end
@interface UNNotificationRequest : NSObject
+ (instancetype)requestWithIdentifier:(NSString*)identifier
                              content:(UNNotificationContent*)content
                              trigger:(UNNotificationTrigger*)trigger;
// Adding a request with an identifier already in use replaces the earlier notification instead of
// stacking a second.
@property(readonly, copy) NSString* identifier;
@property(readonly, copy) UNNotificationContent* content;
@end
@interface UNNotification : NSObject
@property(readonly, copy) UNNotificationRequest* request;
@end

@protocol UNUserNotificationCenterDelegate <NSObject>
@optional
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions options))completionHandler;
@end

@interface UNUserNotificationCenter : NSObject
+ (UNUserNotificationCenter*)currentNotificationCenter;
// Weak, so the delegate needs another owner. Without one, notifications that arrive while the
// application is in front are not shown.
@property(weak) id<UNUserNotificationCenterDelegate> delegate;
- (void)requestAuthorizationWithOptions:(UNAuthorizationOptions)options
                      completionHandler:(void (^)(BOOL granted, NSError* error))completionHandler;
- (void)addNotificationRequest:(UNNotificationRequest*)request
         withCompletionHandler:(void (^)(NSError* error))completionHandler;
- (void)removeDeliveredNotificationsWithIdentifiers:(NSArray<NSString*>*)identifiers;
@end
