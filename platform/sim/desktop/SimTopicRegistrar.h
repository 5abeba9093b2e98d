#pragma once

#include "platform/sim/SimChannelServer.h"

#include <functional>
#include <string>

namespace tavrin {

// Sets (or, with a null handler, removes) the handler of one channel topic: the channel's setHandler, handed to
// ports that live in libraries below the channel's.
using SimTopicRegistrar = std::function<void(const std::string& topic, SimChannelServer::Handler handler)>;

} // namespace tavrin
