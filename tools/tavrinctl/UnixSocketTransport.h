#pragma once

#include "tools/tavrinctl/Transport.h"

#include "platform/macos/control/ControlClient.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace tavrinctl {

// Tavrin on the Mac: its same-user socket in the support directory's private "control" folder. A request that may
// start Tavrin opens the application when nothing answers, and one answered "not ready" (Tavrin still starting) is
// asked again until the deadline. tavrinctl run's lease is the connection of its request, kept open while the
// command runs.
class UnixSocketTransport final : public Transport {
public:
    // Starts the application; false when it could not be asked to start.
    using Launcher = std::function<bool()>;

    UnixSocketTransport(std::filesystem::path folder, Launcher launcher,
                        std::chrono::milliseconds timeout = std::chrono::seconds(25));

    Reply call(const Request& request) override;
    std::unique_ptr<HeldLease> hold(const std::string& task, int pid, Reply& reply) override;

private:
    Reply exchange(const tavrin::control::Request& sent, bool startApplication,
                   std::unique_ptr<tavrin::control::HeldChannel>* channel);

    std::filesystem::path folder_;
    Launcher launcher_;
    std::chrono::milliseconds timeout_;
};

} // namespace tavrinctl
