#pragma once

#include "Tavrin/ports/UserNotifications.h"

#include <map>
#include <memory>
#include <mutex>

namespace tavrin {

class ReconnectingBus;

// User notifications through org.freedesktop.Notifications on the session bus. A later request with the same
// identifier replaces the earlier one (the server's replace id); removal closes it. There is no authorization step:
// the answer is whether a notification server is on the bus. Each call uses the bus's current connection, so
// notifications reach a session bus that came back.
class FreedesktopNotifications final : public UserNotifications {
public:
    explicit FreedesktopNotifications(std::shared_ptr<ReconnectingBus> sessionBus) : bus_(std::move(sessionBus)) {}

    void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) override;
    void add(const NotificationRequest& request) override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    void setDelegate(NotificationCenterDelegate* delegate) override { delegate_ = delegate; }

private:
    std::shared_ptr<ReconnectingBus> bus_;
    NotificationCenterDelegate* delegate_ = nullptr;
    std::mutex mutex_;
    // The server's id of the notification last shown for each identifier.
    std::map<std::string, std::uint32_t> shown_;
};

} // namespace tavrin
