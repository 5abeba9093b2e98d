#pragma once

#include "Tavrin/ports/Workspace.h"

#include <QDBusConnection>

#include <memory>

namespace tavrin {

class ReconnectingBus;

// The desktop session on Linux: logind's PrepareForSleep(true/false) for will-sleep and did-wake; the session's
// Unlock and the screen saver's ActiveChanged(false) for the screens waking; /proc for processes; the desktop's
// URL handler. Main thread.
class LogindWorkspace final : public Workspace {
public:
    LogindWorkspace(std::shared_ptr<ReconnectingBus> systemBus, QDBusConnection sessionBus)
        : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {}

    std::unique_ptr<Registration> observe(Event event, std::function<void()> handler) override;
    std::optional<std::string> runningApplicationBundleIdentifier(int pid) const override;
    std::optional<std::string> processExecutablePath(int pid) const override;
    bool openURL(const std::string& url) override;

private:
    std::shared_ptr<ReconnectingBus> systemBus_;
    QDBusConnection sessionBus_;
};

} // namespace tavrin
