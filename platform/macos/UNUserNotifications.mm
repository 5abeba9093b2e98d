#include "platform/macos/UNUserNotifications.h"

#import <UserNotifications/UserNotifications.h>
#import <dispatch/dispatch.h>

// The centre's delegate: asks the application's delegate on the main thread how to present a notification that
// arrives while the application is in front. The target is read on the main thread, where it is set and reset.
@interface TavrinNotificationDelegate : NSObject <UNUserNotificationCenterDelegate> {
@public
    std::shared_ptr<tavrin::NotificationCenterDelegate*> target;
}
@end

@implementation TavrinNotificationDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions options))completionHandler {
    (void)center;
    const auto text = [](NSString* string) {
        const char* utf8 = string.UTF8String;
        return std::string(utf8 != nullptr ? utf8 : "");
    };
    tavrin::NotificationRequest request;
    request.identifier = text(notification.request.identifier);
    request.title = text(notification.request.content.title);
    request.body = text(notification.request.content.body);
    std::weak_ptr<tavrin::NotificationCenterDelegate*> weak = target;
    dispatch_async(dispatch_get_main_queue(), ^{
      const auto alive = weak.lock();
      tavrin::NotificationCenterDelegate* delegate = alive ? *alive : nullptr;
      completionHandler(delegate != nullptr ? delegate->willPresent(request) : tavrin::NotificationPresentation::none);
    });
}
@end

namespace tavrin::macos {

struct UNUserNotifications::Bridge {
    TavrinNotificationDelegate* delegate = [[TavrinNotificationDelegate alloc] init];
    std::shared_ptr<NotificationCenterDelegate*> target = std::make_shared<NotificationCenterDelegate*>(nullptr);
};

UNUserNotifications::UNUserNotifications() : bridge_(std::make_unique<Bridge>()) {
    bridge_->delegate->target = bridge_->target;
}

UNUserNotifications::~UNUserNotifications() {
    UNUserNotificationCenter* center = UNUserNotificationCenter.currentNotificationCenter;
    if (center.delegate == bridge_->delegate) {
        center.delegate = nil;
    }
}

void UNUserNotifications::requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) {
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    [UNUserNotificationCenter.currentNotificationCenter
        requestAuthorizationWithOptions:static_cast<UNAuthorizationOptions>(options)
                      completionHandler:^(BOOL granted, NSError* error) {
                        (void)error;
                        if (*shared) {
                            (*shared)(granted);
                        }
                      }];
}

void UNUserNotifications::add(const NotificationRequest& request) {
    NSString* identifier = [NSString stringWithUTF8String:request.identifier.c_str()];
    NSString* title = [NSString stringWithUTF8String:request.title.c_str()];
    NSString* body = [NSString stringWithUTF8String:request.body.c_str()];
    if (identifier == nil || title == nil || body == nil) {
        return;
    }
    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = title;
    content.body = body;
    // No trigger: delivered at once; the same identifier replaces the earlier one.
    UNNotificationRequest* posted = [UNNotificationRequest requestWithIdentifier:identifier
                                                                         content:content
                                                                         trigger:nil];
    [UNUserNotificationCenter.currentNotificationCenter addNotificationRequest:posted withCompletionHandler:nil];
}

void UNUserNotifications::removeDelivered(const std::vector<std::string>& identifiers) {
    NSMutableArray<NSString*>* list = [NSMutableArray array];
    for (const std::string& identifier : identifiers) {
        if (NSString* string = [NSString stringWithUTF8String:identifier.c_str()]) {
            [list addObject:string];
        }
    }
    [UNUserNotificationCenter.currentNotificationCenter removeDeliveredNotificationsWithIdentifiers:list];
}

void UNUserNotifications::setDelegate(NotificationCenterDelegate* delegate) {
    *bridge_->target = delegate;
    UNUserNotificationCenter.currentNotificationCenter.delegate = delegate != nullptr ? bridge_->delegate : nil;
}

} // namespace tavrin::macos
