#pragma once

#include "platform/sim/SimChannelServer.h"
#include "platform/sim/SimStateWatcher.h"
#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/power/SimPowerEventHub.h"

#include <memory>

namespace tavrin {

// What every port of the simulated MacBook is built from: the machine, the channel to tavrin-sim and the watch on
// the state directory. Shared, so that each port keeps what it uses alive.
struct SimBackEnd {
    std::shared_ptr<SimMachine> machine;
    // Null when another instance of the application listens (it quits as a duplicate) or without a Qt event loop.
    std::shared_ptr<SimChannelServer> channel;
    // Null without a Qt event loop.
    std::shared_ptr<SimStateWatcher> watcher;
    // Lid, power-source and workspace events from tavrin-sim, delivered to the ports' observers.
    std::shared_ptr<SimPowerEventHub> powerEvents = std::make_shared<SimPowerEventHub>();
};

} // namespace tavrin
