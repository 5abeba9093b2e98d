#pragma once

#include "Tavrin/ports/Workspace.h"

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// The lid, power-source, workspace and thermal events tavrin-sim sends to the running application over its channel.
namespace SimPowerEvents {

inline constexpr const char* clamshellStateKey = "AppleClamshellState";
// The power-management family's lid-state-change message.
inline constexpr std::uint32_t clamshellStateChangeMessage = 0xE0034100u;

inline constexpr const char* interestTopic = "power.interest";
inline constexpr const char* sourcesTopic = "power.sources";
inline constexpr const char* workspaceTopic = "power.workspace";
inline constexpr const char* thermalTopic = "power.thermal";
inline constexpr const char* topics[] = {interestTopic, sourcesTopic, workspaceTopic, thermalTopic};

QJsonObject interestMessage(std::uint32_t messageType);
QJsonObject powerSourcesChanged();
QJsonObject workspaceEvent(Workspace::Event event);
QJsonObject thermalChanged();

// The message type of an interest event; false when malformed.
bool messageType(const QJsonObject& request, std::uint32_t& type);
// The event of a workspace event; false when malformed.
bool workspaceEventOf(const QJsonObject& request, Workspace::Event& event);

} // namespace SimPowerEvents

} // namespace tavrin
