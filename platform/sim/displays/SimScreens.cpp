#include "platform/sim/displays/SimScreens.h"

namespace tavrin {

SimScreens::SimScreens(const SimBackEnd& backEnd) : device_(backEnd.machine), channel_(backEnd.channel) {
    if (!channel_) {
        return;
    }
    const std::weak_ptr<SimHandlerList<Registration>> weak = observers_;
    channel_->setHandler(SimDisplaysDevice::changedTopic,
                         [weak](const QJsonObject&, const SimChannelServer::Respond& respond) {
                             if (const auto observers = weak.lock()) {
                                 observers->notify();
                             }
                             respond(QJsonObject{{"ok", true}});
                         });
}

SimScreens::~SimScreens() {
    if (channel_) {
        channel_->setHandler(SimDisplaysDevice::changedTopic, nullptr);
    }
}

std::unique_ptr<Registration> SimScreens::observeChanges(std::function<void()> onChange) {
    return observers_->add(std::move(onChange));
}

} // namespace tavrin
