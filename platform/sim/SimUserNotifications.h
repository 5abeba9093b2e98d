#pragma once

#include "platform/sim/SimBackEnd.h"
#include "platform/sim/machine/SimNotificationCenterDevice.h"

#include "Tavrin/ports/UserNotifications.h"

#include <QObject>

#include <memory>

namespace tavrin {

// The UserNotifications port on the simulated notification centre. The application counts as frontmost, so the
// delegate is asked about every notification and its answer is recorded with it.
class SimUserNotifications final : public UserNotifications {
public:
    explicit SimUserNotifications(const SimBackEnd& backEnd);

    void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) override;
    void add(const NotificationRequest& request) override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;
    void setDelegate(NotificationCenterDelegate* delegate) override;

private:
    void deliver(const NotificationRequest& request);

    SimNotificationCenterDevice center_;
    NotificationCenterDelegate* delegate_ = nullptr;
    // Lives on the creating (main) thread; adds from other threads are queued to it and dropped once it is gone.
    std::unique_ptr<QObject> mainThread_;
};

} // namespace tavrin
