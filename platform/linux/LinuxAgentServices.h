#pragma once

#include "Tavrin/ports/AgentService.h"

#include <QDBusConnection>

#include <filesystem>

namespace tavrin {

// The watchdog's agent on Linux: a systemd user unit when the user's service manager answers on the session bus,
// else an XDG autostart entry.
class LinuxAgentServices final : public AgentServices {
public:
    // watchdogProgram is this copy's TavrinWatchdog (empty: unknown, the agent is "not found").
    LinuxAgentServices(QDBusConnection sessionBus, std::filesystem::path watchdogProgram);

    // Null for a label that is not a plain reverse-DNS name (it names the unit and entry files) or without a
    // config folder.
    std::unique_ptr<AgentService> agent(const std::string& label) override;

private:
    QDBusConnection bus_;
    std::filesystem::path watchdog_;
};

} // namespace tavrin
