#pragma once

#include "Tavrin/ports/AutomationInbox.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

// The automation inbox as the D-Bus service "com.velmar.tavrin" on the session bus, object "/com/velmar/tavrin":
// Arm, Disarm, Toggle and Status answer with the action's text (an error reply carries the error text); OpenURL
// hands a "tavrin:" URL to the application (the .desktop URL handler forwards through it). Callers of another user
// are refused. URLs that come before the handler wait for it. Main thread.
class DbusAutomationInbox final : public AutomationInbox {
public:
    static constexpr const char* kService = "com.velmar.tavrin";
    static constexpr const char* kPath = "/com/velmar/tavrin";
    static constexpr const char* kInterface = "com.velmar.tavrin";

    DbusAutomationInbox(QDBusConnection sessionBus, std::function<void(std::string_view)> log);
    ~DbusAutomationInbox() override;

    void setUrlHandler(UrlHandler handler) override;
    void setActionHandler(ActionHandler handler) override;

    // Whether the service name is ours (false when another instance holds it or there is no session bus).
    bool isServing() const { return serving_; }

private:
    class BusObject;
    void receiveUrl(const std::string& url);
    void deliverPendingUrls();

    QDBusConnection bus_;
    std::function<void(std::string_view)> log_;
    std::unique_ptr<BusObject> object_;
    UrlHandler urlHandler_;
    ActionHandler actionHandler_;
    std::vector<std::string> pendingUrls_;
    bool serving_ = false;
    // Shared with queued deliveries, which do nothing once the inbox is gone.
    std::shared_ptr<DbusAutomationInbox*> self_;
};

} // namespace tavrin
