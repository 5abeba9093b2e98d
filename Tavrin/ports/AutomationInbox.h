#pragma once

#include "Tavrin/ports/LeaseRequest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// The Shortcuts-style actions the application answers.
enum class AutomationAction { arm, disarm, toggle, status };

// Why an action was not carried out.
// invalidArgument: a lease's end that cannot be used (a zero duration, a pid that is not running).
enum class AutomationRefusal { none, notReady, kernelFailed, invalidArgument };

// The answer to an action: the dialog text and the state word afterwards, or the error text and its kind.
struct AutomationAnswer {
    bool ok = false;
    std::string text;  // dialog when ok, error text otherwise
    std::string value; // the state word after the action ("armed", "disarmed", "restore pending"); empty on error
    AutomationRefusal refusal = AutomationRefusal::none;
    // status: what holds the arm besides a plain arm, one line per lease ("for 1:23 more", "while make runs").
    std::vector<std::string> leases = {};
    // A granted lease: its number (a caller may name it later); 0 otherwise.
    std::uint64_t leaseId = 0;
};

// The arm state as automation clients see it: whether the launch has finished, and the state.
struct AutomationState {
    bool ready = false;
    bool armed = false;
    std::string word = "disarmed";

    bool operator==(const AutomationState&) const = default;
};

// The error text of an action the application cannot take yet; the inbox answers with it when no handler is set.
inline constexpr const char* kAutomationNotReadyText = "Tavrin is not ready yet. Try again in a moment.";

// Where opened URLs (application:openURLs:) and Shortcuts actions reach the application.
// Deliveries happen on the main thread.
class AutomationInbox {
public:
    using UrlHandler = std::function<void(const std::vector<std::string>& urls)>;
    using Reply = std::function<void(const AutomationAnswer& answer)>;
    using ActionHandler = std::function<void(AutomationAction action, Reply reply)>;
    using LeaseHandler = std::function<void(LeaseRequest request, Reply reply)>;

    AutomationInbox() = default;
    AutomationInbox(const AutomationInbox&) = delete;
    AutomationInbox& operator=(const AutomationInbox&) = delete;
    virtual ~AutomationInbox() = default;

    // URLs opened with the application, in the order given. URLs that arrived before a handler was set are
    // delivered, in arrival order, on a later main-queue turn after it is set. A null handler stops delivery.
    virtual void setUrlHandler(UrlHandler handler) = 0;
    // Action requests; the handler calls reply exactly once, on the main thread. Requests that find no handler are
    // answered by the inbox as not ready. A null handler stops delivery.
    virtual void setActionHandler(ActionHandler handler) = 0;
    // The state after every change, for inboxes whose clients watch it; the application publishes it once the
    // launch has finished and after each change.
    virtual void publishState(const AutomationState& state) { (void)state; }
    // Requests for an arm with an end (tavrinctl arm --for, tavrinctl run); the handler replies exactly once, on the
    // main thread, with the lease or the refusal. A back end that offers no such requests ignores the handler.
    virtual void setLeaseHandler(LeaseHandler handler) { (void)handler; }
};

} // namespace tavrin
