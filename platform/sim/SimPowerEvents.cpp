/*
 * Builds the JSON messages for power, lid and workspace events, and turns such messages back into
 * calls on the simulated ports. Both directions share the topic constants and the event table, so
 * a sender and a receiver built from them agree on the spelling.
 */
#include "platform/sim/SimPowerEvents.h"

#include "platform/sim/SimPowerSources.h"
#include "platform/sim/SimRootDomainInterest.h"
#include "platform/sim/SimWorkspace.h"

#include <QVariant>

namespace tavrin::SimPowerEvents {

namespace {

constexpr const char* interestTopic = "power.interest";
constexpr const char* sourcesTopic = "power.sources";
constexpr const char* workspaceTopic = "power.workspace";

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
    // Widened because a message type may exceed int: 0xE0034100 travels as the positive
    // 3758309632, which passes the range check in deliver().
    return {{"topic", interestTopic}, {"messageType", static_cast<qint64>(messageType)}};
}

QJsonObject powerSourcesChanged() {
    return {{"topic", sourcesTopic}};
}

QJsonObject workspaceEvent(Workspace::Event event) {
    for (const EventName& e : eventNames) {
        if (e.event == event) {
            return {{"topic", workspaceTopic}, {"event", e.name}};
        }
    }
    // An event missing from the table yields a message without a name; deliver() then returns
    // false for it.
    return {{"topic", workspaceTopic}};
}

// Looks at the topic alone, so a request accepted here can still be refused by deliver().
bool handles(const QJsonObject& request) {
    const QString topic = request.value("topic").toString();
    return topic == interestTopic || topic == sourcesTopic || topic == workspaceTopic;
}

bool deliver(const QJsonObject& request, SimRootDomainInterest& interest, SimPowerSources& powerSources,
             SimWorkspace& workspace) {
    const QString topic = request.value("topic").toString();
    if (topic == interestTopic) {
        const QJsonValue type = request.value("messageType");
        // toInteger(-1) gives -1 for a fraction, so 1.5 is refused like a negative number;
        // 4294967295 passes and 4294967296 does not.
        if (!type.isDouble() || type.toInteger(-1) < 0 || type.toInteger(-1) > 0xFFFFFFFFLL) {
            return false;
        }
        interest.deliver(static_cast<std::uint32_t>(type.toInteger()));
        return true;
    }
    if (topic == sourcesTopic) {
        powerSources.notifyChanged();
        return true;
    }
    if (topic == workspaceTopic) {
        const QString name = request.value("event").toString();
        for (const EventName& e : eventNames) {
            if (name == e.name) {
                workspace.deliver(e.event);
                return true;
            }
        }
    }
    return false;
}

RegistryValue registryValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // JSON has a single number type, so the variant tells whether Qt holds an integer: 7
        // becomes a std::int64_t, 0.5 a double.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            return static_cast<std::int64_t>(value.toInteger());
        }
        return value.toDouble();
    case QJsonValue::String:
        return value.toString().toStdString();
    default:
        // Null, arrays and objects end up here.
        return RegistryOther{};
    }
}

} // namespace tavrin::SimPowerEvents
