#pragma once

#include "tools/tavrinctl/Transport.h"

#include <QDBusConnection>

namespace tavrinctl {

// Tavrin's session-bus interface com.velmar.Tavrin1. A request that may start Tavrin lets the bus activate it, and
// one answered "not ready" (Tavrin still starting) is asked again once the Ready property turns true.
class DbusTransport final : public Transport {
public:
    explicit DbusTransport(QDBusConnection bus, int timeoutMs = kDefaultTimeoutMs);

    Reply call(const Request& request) override;
    std::unique_ptr<HeldLease> hold(const std::string& task, int pid, Reply& reply) override;
    // Through the desktop's notification server (org.freedesktop.Notifications).
    bool notify(const std::string& text) override;

    static constexpr int kDefaultTimeoutMs = 25000;

private:
    bool isRunning();

    QDBusConnection bus_;
    int timeoutMs_;
};

} // namespace tavrinctl
