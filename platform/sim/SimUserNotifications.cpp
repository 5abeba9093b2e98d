#include "platform/sim/SimUserNotifications.h"

#include <QMetaObject>
#include <QThread>

namespace tavrin {

SimUserNotifications::SimUserNotifications(const SimBackEnd& backEnd)
    : center_(backEnd.machine), mainThread_(std::make_unique<QObject>()) {}

void SimUserNotifications::requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion) {
    const bool granted = center_.requestAuthorization(options);
    if (completion) {
        completion(granted);
    }
}

void SimUserNotifications::add(const NotificationRequest& request) {
    if (QThread::currentThread() == mainThread_->thread()) {
        deliver(request);
        return;
    }
    QMetaObject::invokeMethod(
        mainThread_.get(), [this, request] { deliver(request); }, Qt::QueuedConnection);
}

void SimUserNotifications::deliver(const NotificationRequest& request) {
    if (!center_.deliver(SimNotification{request.identifier, request.title, request.body, std::nullopt}).ok) {
        return; // the outcome of adding is not reported
    }
    if (delegate_ != nullptr) {
        center_.setPresentation(request.identifier, delegate_->willPresent(request));
    }
}

void SimUserNotifications::removeDelivered(const std::vector<std::string>& identifiers) {
    center_.removeDelivered(identifiers);
}

void SimUserNotifications::setDelegate(NotificationCenterDelegate* delegate) {
    delegate_ = delegate;
}

} // namespace tavrin
