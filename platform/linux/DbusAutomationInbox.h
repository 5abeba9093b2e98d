#pragma once

#include "Tavrin/ports/AutomationInbox.h"
#include "Tavrin/ports/Registration.h"
#include "platform/linux/DbusLeaseCaller.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace tavrin {

// The automation inbox as the session-bus service com.velmar.Tavrin1 (platform/dbus/AutomationBus.h and the
// interface's introspection document): Arm, Disarm, Toggle and Status answer with the action's text and the state
// word, refusals are errors of their own names, OpenURL hands a "tavrin:" URL to the application (the URL handler
// forwards through it), ArmFor, ArmUntil, ArmWhileProcess and ArmWhileRunning ask for leases (the last one bound to
// the caller's connection, with Finished and LeaseEnded), Leases names them, and the properties Armed, State and Ready
// follow the application with PropertiesChanged. The names of the release before (com.velmar.tavrin) still answer the
// methods. Arguments are checked against the interface document; callers of another user are refused. URLs that come
// before the handler wait for it. Main thread.
class ReconnectingBus;

class DbusAutomationInbox final : public AutomationInbox {
public:
    DbusAutomationInbox(QDBusConnection sessionBus, std::function<void(std::string_view)> log);
    ~DbusAutomationInbox() override;

    void setUrlHandler(UrlHandler handler) override;
    void setActionHandler(ActionHandler handler) override;
    void setLeaseHandler(LeaseHandler handler) override;
    void publishState(const AutomationState& state) override;

    // Whether the service name is ours (false when another instance holds it or there is no session bus).
    bool isServing() const { return serving_; }

    // Offers the service again on every new connection of the bus (after the session bus went away and came back).
    void followReconnects(std::shared_ptr<ReconnectingBus> bus);

    // The error text of a refused change of the lid-sleep setting, in this platform's words.
    static constexpr const char* kKernelRefusedText =
        "Tavrin could not change the computer's lid-sleep setting; its notification says why.";

private:
    class BusObject;
    // One method call, answered exactly once through connection.
    struct Call {
        QDBusMessage message;
        QDBusConnection connection;
        bool legacy; // on the names of the release before, whose replies carry the text alone
    };
    using MethodHandler = void (DbusAutomationInbox::*)(const Call& call);
    struct Method {
        const char* name;
        MethodHandler handle;
        bool legacy; // also answered on the names of the release before
    };
    static const Method kMethods[];

    void handleCall(const Call& call);
    void handleProperties(const Call& call);
    void arm(const Call& call);
    void disarm(const Call& call);
    void toggle(const Call& call);
    void status(const Call& call);
    void openUrl(const Call& call);
    void armFor(const Call& call);
    void armUntil(const Call& call);
    void armWhileProcess(const Call& call);
    void armWhileRunning(const Call& call);
    void finished(const Call& call);
    void leases(const Call& call);
    void askForLease(const Call& call, LeaseRequest request, std::shared_ptr<DbusLeaseCaller::Line> line);
    void runAction(const Call& call, AutomationAction action);
    void emitChanged(const AutomationState& before);

    void receiveUrl(const std::string& url);
    void deliverPendingUrls();

    // Registers the object and names on bus_; false when they are not offered.
    bool offer();
    void rememberLeaseLine(std::uint64_t lease, const std::shared_ptr<DbusLeaseCaller::Line>& line);
    void forgetEndedLeaseLines();

    QDBusConnection bus_;
    std::shared_ptr<ReconnectingBus> followed_;
    std::unique_ptr<Registration> reconnects_;
    std::function<void(std::string_view)> log_;
    std::unique_ptr<BusObject> object_;
    UrlHandler urlHandler_;
    ActionHandler actionHandler_;
    LeaseHandler leaseHandler_;
    // The callers of ArmWhileRunning by their lease, for their Finished calls; expired once the lease is gone.
    std::map<std::uint64_t, std::weak_ptr<DbusLeaseCaller::Line>> leaseLines_;
    std::vector<std::string> pendingUrls_;
    AutomationState state_;
    bool serving_ = false;
    bool legacyServing_ = false;
    // Shared with queued deliveries, which do nothing once the inbox is gone.
    std::shared_ptr<DbusAutomationInbox*> self_;
};

} // namespace tavrin
