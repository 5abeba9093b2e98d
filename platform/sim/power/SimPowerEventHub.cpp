/*
 * Turns a JSON request into a notification for registered observers, choosing the handler list by
 * topic. channelHandler wraps deliver for the channel: it locks the hub, delivers, then sends one
 * reply. Payloads are decoded before observers are notified, so a rejected request reaches none of
 * them.
 */
#include "platform/sim/power/SimPowerEventHub.h"

#include "platform/sim/power/SimPowerEvents.h"

namespace tavrin {

bool SimPowerEventHub::deliver(const QJsonObject& request) const {
    const QString topic = request.value("topic").toString();
    if (topic == SimPowerEvents::interestTopic) {
        std::uint32_t type = 0;
        if (!SimPowerEvents::messageType(request, type)) {
            return false;
        }
        deliverInterest(type);
        return true;
    }
    if (topic == SimPowerEvents::sourcesTopic) {
        deliverPowerSourcesChanged();
        return true;
    }
    if (topic == SimPowerEvents::thermalTopic) {
        deliverThermalChanged();
        return true;
    }
    if (topic == SimPowerEvents::workspaceTopic) {
        Workspace::Event event{};
        if (!SimPowerEvents::workspaceEventOf(request, event)) {
            return false;
        }
        deliverWorkspace(event);
        return true;
    }
    // An unknown or missing topic is refused too, and the channel handler answers it with the same
    // error as a bad payload.
    return false;
}

std::function<void(const QJsonObject&, SimPowerEventHub::Respond)>
SimPowerEventHub::channelHandler(const std::shared_ptr<SimPowerEventHub>& hub) {
    // Capturing the shared pointer instead would keep the hub alive for as long as the handler
    // exists.
    const std::weak_ptr<SimPowerEventHub> weak = hub;
    return [weak](const QJsonObject& request, const Respond& respond) {
        // The lock holds the hub until its observers have run and the reply is sent.
        const auto locked = weak.lock();
        if (!locked) {
            respond(QJsonObject{{"ok", false}, {"error", "the application is shutting down"}});
            return;
        }
        if (locked->deliver(request)) {
            respond(QJsonObject{{"ok", true}});
        } else {
            respond(QJsonObject{{"ok", false}, {"error", "malformed event"}});
        }
    };
}

} // namespace tavrin
