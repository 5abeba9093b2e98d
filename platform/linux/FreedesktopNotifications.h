#pragma once

#include "Tavrin/ports/UserNotifications.h"

#include <QDBusConnection>

#include <map>
#include <mutex>

namespace tavrin {

// User notifications through org.freedesktop.Notifications on the session bus. A later request with the same
// identifier replaces the earlier one (the server's replace id); removal closes it. There is no authorization step:
// the answer is whether a notification server is on the bus.
class FreedesktopNotifications final : public UserNotifications {
public:
    static constexpr const char* kAppName = "Tavrin";

    explicit FreedesktopNotifications(QDBusConnection sessionBus) : bus_(std::move(sessionBus)) {}

    void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) override;
    void add(const NotificationRequest& request) override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    void setDelegate(NotificationCenterDelegate* delegate) override { delegate_ = delegate; }

private:
    QDBusConnection bus_;
    NotificationCenterDelegate* delegate_ = nullptr;
    std::mutex mutex_;
    // The server's id of the notification last shown for each identifier.
    std::map<std::string, std::uint32_t> shown_;
};

} // namespace tavrin
