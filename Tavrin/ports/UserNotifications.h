#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// UNAuthorizationOptions bits.
namespace NotificationAuthorization {
inline constexpr std::uint32_t badge = 1u << 0;
inline constexpr std::uint32_t sound = 1u << 1;
inline constexpr std::uint32_t alert = 1u << 2;
inline constexpr std::uint32_t provisional = 1u << 6;
} // namespace NotificationAuthorization

// UNNotificationPresentationOptions bits.
namespace NotificationPresentation {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t badge = 1u << 0;
inline constexpr std::uint32_t sound = 1u << 1;
inline constexpr std::uint32_t list = 1u << 3;
inline constexpr std::uint32_t banner = 1u << 4;
} // namespace NotificationPresentation

// A request with a title and body only and no trigger (delivered at once). A later request with the same
// identifier replaces the earlier one in the notification centre.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
};

// Answers the centre when a notification arrives while the application is frontmost
// (userNotificationCenter:willPresentNotification:withCompletionHandler:).
class NotificationCenterDelegate {
public:
    NotificationCenterDelegate() = default;
    NotificationCenterDelegate(const NotificationCenterDelegate&) = delete;
    NotificationCenterDelegate& operator=(const NotificationCenterDelegate&) = delete;
    virtual ~NotificationCenterDelegate() = default;

    // Returns NotificationPresentation bits.
    virtual std::uint32_t willPresent(const NotificationRequest& request) = 0;
};

// The current user-notification centre.
class UserNotifications {
public:
    UserNotifications() = default;
    UserNotifications(const UserNotifications&) = delete;
    UserNotifications& operator=(const UserNotifications&) = delete;
    virtual ~UserNotifications() = default;

    // requestAuthorizationWithOptions:completionHandler: with NotificationAuthorization bits. The completion may run
    // on any thread, possibly before this call returns.
    virtual void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) = 0;
    // addNotificationRequest:withCompletionHandler: with no completion; callable from any thread. The outcome is not
    // reported.
    virtual void add(const NotificationRequest& request) = 0;
    // removeDeliveredNotificationsWithIdentifiers:.
    virtual void removeDelivered(const std::vector<std::string>& identifiers) = 0;
    // Sets the centre's delegate; not owned, and held only until replaced (the owner resets it to null before it
    // goes away).
    virtual void setDelegate(NotificationCenterDelegate* delegate) = 0;
};

} // namespace tavrin
