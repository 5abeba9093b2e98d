#pragma once

#include "Tavrin/ports/AgentService.h"
#include "Tavrin/ports/ToolRunner.h"
#include "platform/macshaped/ServiceManager.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The watchdog agent on the Mac's mechanisms: the service manager's registration of the bundle's definition file,
// and "/bin/launchctl" kickstart and print for the running process ("pid = " in the service description).
class LaunchdAgentService final : public AgentService {
public:
    static constexpr const char* launchctlPath = "/bin/launchctl";

    // registration may be null when only kickstart and watchdog are used; runner is shared with other tools.
    LaunchdAgentService(std::unique_ptr<ManagedAgent> registration, std::shared_ptr<ToolRunner> runner,
                        std::string label);
    ~LaunchdAgentService() override;

    int status() override;
    AgentServiceResult registerAgent() override;
    AgentServiceResult unregisterAgent() override;
    int kickstart() override;
    WatchdogProcess watchdog() override;
    bool kickstartLater(std::function<void(int status)> done) override;
    bool watchdogLater(std::function<void(const WatchdogProcess&)> done) override;

    static std::string definitionFileName(const std::string& label) { return label + ".plist"; }
    // "gui/<uid>/<label>".
    static std::string serviceTarget(const std::string& label);
    // True when some line reads, after optional leading white space, "pid = " followed by a digit.
    static bool showsRunningWatchdog(std::string_view description);
    // The pid of the first such line; none when there is none (or it does not fit a pid).
    static std::optional<int> watchdogPid(std::string_view description);
    // What a print's output says; output that is not UTF-8 says nothing.
    static WatchdogProcess watchdogIn(const std::string& output);

private:
    std::unique_ptr<ManagedAgent> registration_;
    std::shared_ptr<ToolRunner> runner_;
    std::string target_;
    // Completions still pending hold it weakly and do nothing once this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tavrin
