#pragma once

#include "platform/sim/power/SimHandlerList.h"

#include "Tavrin/ports/PowerSources.h"
#include "Tavrin/ports/Workspace.h"
#include "platform/macshaped/RootDomain.h"

#include <QJsonObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrin {

// Where the simulated MacBook's lid, power-source and workspace events meet their observers in the application:
// the simulated ports register here, and tavrin-sim's events (SimPowerEvents) are delivered here on the main
// thread. One per back end, shared by its ports.
class SimPowerEventHub {
public:
    std::unique_ptr<InterestNotification> addInterest(std::function<void(std::uint32_t)> handler) {
        return interest_.add(std::move(handler));
    }
    std::unique_ptr<PowerSources::Registration> addPowerSourcesObserver(std::function<void()> handler) {
        return powerSources_.add(std::move(handler));
    }
    std::unique_ptr<Registration> addThermalObserver(std::function<void()> handler) {
        return thermal_.add(std::move(handler));
    }
    std::unique_ptr<Workspace::Registration> addWorkspaceObserver(Workspace::Event event,
                                                                  std::function<void()> handler) {
        return workspace_[index(event)].add(std::move(handler));
    }

    void deliverInterest(std::uint32_t messageType) const { interest_.notify(messageType); }
    void deliverPowerSourcesChanged() const { powerSources_.notify(); }
    void deliverWorkspace(Workspace::Event event) const { workspace_[index(event)].notify(); }
    void deliverThermalChanged() const { thermal_.notify(); }

    // Delivers one tavrin-sim event; false when the request is malformed (nothing is delivered).
    bool deliver(const QJsonObject& request) const;

    // The channel handler for the power topics (SimPowerEvents::topics): delivers the event, then answers, so
    // tavrin-sim returns once the application has seen it. Holds the hub weakly.
    using Respond = std::function<void(const QJsonObject& reply)>;
    static std::function<void(const QJsonObject& request, Respond respond)>
    channelHandler(const std::shared_ptr<SimPowerEventHub>& hub);

private:
    static std::size_t index(Workspace::Event event) { return static_cast<std::size_t>(event); }

    SimHandlerList<InterestNotification, std::uint32_t> interest_;
    SimHandlerList<PowerSources::Registration> powerSources_;
    SimHandlerList<Registration> thermal_;
    std::array<SimHandlerList<Workspace::Registration>, 3> workspace_;
};

} // namespace tavrin
