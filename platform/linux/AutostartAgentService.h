#pragma once

#include "Tavrin/ports/AgentService.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin {

// The watchdog agent where there is no user service manager: an XDG autostart entry "<label>.desktop" starts it
// with the desktop session, and we start it ourselves (detached, in a session of its own) when registering or
// kickstarting. The running watchdog is the process of this user whose executable is this copy's watchdog.
class AutostartAgentService final : public AgentService {
public:
    AutostartAgentService(const std::string& label, std::filesystem::path watchdogProgram,
                          std::filesystem::path autostartDirectory);
    ~AutostartAgentService() override;

    int status() override;
    AgentServiceResult registerAgent() override;
    AgentServiceResult unregisterAgent() override;
    int kickstart() override;
    WatchdogProcess watchdog() override;
    bool kickstartLater(std::function<void(int status)> done) override;
    bool watchdogLater(std::function<void(const WatchdogProcess&)> done) override;

    std::filesystem::path entryPath() const { return entry_; }

private:
    std::filesystem::path watchdog_;
    std::filesystem::path entry_;
    // Context of the answers queued for the main thread, made there at the first asynchronous call.
    std::unique_ptr<QObject> context_;
};

} // namespace tavrin
