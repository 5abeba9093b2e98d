/*
 * Builds the JSON events sent to the application and decodes the same shapes on the receiving
 * side. One name table serves both directions of workspace events, so a name written by
 * workspaceEvent is recognised by workspaceEventOf. The decoders write their output argument only
 * on success.
 */
#include "platform/sim/power/SimPowerEvents.h"

namespace tavrin::SimPowerEvents {

namespace {

struct EventName {
    Workspace::Event event;
    const char* name;
};
constexpr EventName eventNames[] = {
    {Workspace::Event::systemDidWake, "systemDidWake"},
    {Workspace::Event::systemWillSleep, "systemWillSleep"},
    {Workspace::Event::screensDidWake, "screensDidWake"},
};

} // namespace

QJsonObject interestMessage(std::uint32_t messageType) {
    return {{"topic", interestTopic}, {"messageType", static_cast<qint64>(messageType)}};
}

QJsonObject powerSourcesChanged() {
    return {{"topic", sourcesTopic}};
}

QJsonObject thermalChanged() {
    return {{"topic", thermalTopic}};
}

QJsonObject workspaceEvent(Workspace::Event event) {
    for (const EventName& e : eventNames) {
        if (e.event == event) {
            return {{"topic", workspaceTopic}, {"event", e.name}};
        }
    }
    // An event that is not in the table yields a message without a name, which workspaceEventOf
    // rejects.
    return {{"topic", workspaceTopic}};
}

bool messageType(const QJsonObject& request, std::uint32_t& type) {
    const QJsonValue value = request.value("messageType");
    if (!value.isDouble()) {
        return false;
    }
    // A number with no exact integer form, such as 1.5, gives the default -1 and so fails the
    // range check below; 0xE0034100 passes, being under 0xFFFFFFFF.
    const qint64 n = value.toInteger(-1);
    if (n < 0 || n > 0xFFFFFFFFLL) {
        return false;
    }
    type = static_cast<std::uint32_t>(n);
    return true;
}

bool workspaceEventOf(const QJsonObject& request, Workspace::Event& event) {
    const QString name = request.value("event").toString();
    for (const EventName& e : eventNames) {
        if (name == e.name) {
            event = e.event;
            return true;
        }
    }
    return false;
}

} // namespace tavrin::SimPowerEvents
