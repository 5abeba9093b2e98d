#pragma once

#include "Tavrin/ports/Workspace.h"

namespace tavrin::macos {

// The workspace's sleep and wake notifications, running applications and URL opening (NSWorkspace).
class CocoaWorkspace final : public Workspace {
public:
    std::unique_ptr<Registration> observe(Event event, std::function<void()> handler) override;
    std::optional<std::string> runningApplicationBundleIdentifier(int pid) const override;
    std::optional<std::string> processExecutablePath(int pid) const override;
    bool openURL(const std::string& url) override;
};

} // namespace tavrin::macos
