#pragma once

#include "Tavrin/ports/UserNotifications.h"

#include <memory>

namespace tavrin::macos {

// The current user-notification centre. Only an application bundle has one, so the platform makes this port only
// when the process runs from its bundle.
class UNUserNotifications final : public UserNotifications {
public:
    UNUserNotifications();
    ~UNUserNotifications() override;

    void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) override;
    void add(const NotificationRequest& request) override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    void setDelegate(NotificationCenterDelegate* delegate) override;

private:
    struct Bridge;
    std::unique_ptr<Bridge> bridge_;
};

} // namespace tavrin::macos
