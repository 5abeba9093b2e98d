#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// The Shortcuts-style actions the application answers.
enum class AutomationAction { arm, disarm, toggle, status };

// The answer to an action: the dialog text (and, for status, the result value) or the error text.
struct AutomationAnswer {
    bool ok = false;
    std::string text;  // dialog when ok, error text otherwise
    std::string value; // the status word for AutomationAction::status, empty otherwise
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
};

} // namespace tavrin
