#pragma once

#include "Tavrin/ports/RootDomain.h"
#include "Tavrin/ports/Workspace.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

class SimPowerSources;
class SimRootDomainInterest;
class SimWorkspace;

// The power and lid events tavrin-sim sends to the running application over its channel, and their delivery to
// the simulated ports on the application's main thread.
namespace SimPowerEvents {

inline constexpr const char* clamshellStateKey = "AppleClamshellState";
// The power-management family's lid-state-change message.
inline constexpr std::uint32_t clamshellStateChangeMessage = 0xE0034100u;

QJsonObject interestMessage(std::uint32_t messageType);
QJsonObject powerSourcesChanged();
QJsonObject workspaceEvent(Workspace::Event event);

// Whether a channel request is one of these events.
bool handles(const QJsonObject& request);
// Delivers one event to the ports. False when the request is malformed (nothing is delivered).
bool deliver(const QJsonObject& request, SimRootDomainInterest& interest, SimPowerSources& powerSources,
             SimWorkspace& workspace);

// A registry property as the simulated root domain stores it (JSON) in the port's terms.
RegistryValue registryValue(const QJsonValue& value);

} // namespace SimPowerEvents

} // namespace tavrin
