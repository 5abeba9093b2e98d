/*
 * Turns automation requests, from URLs and from direct actions, into changes of the arm state.
 * URLs are parsed one by one; until the controller exists their requests wait in
 * pendingAutomationVerbs_, and completeLaunch drains them after its own initial disarm, which
 * would otherwise undo an arm they asked for. Plain verbs go through requestArmState, while an arm
 * that carries a lease kind goes to armWithLease, whose refusal is logged and shown.
 */
#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/automation/AutomationIntents.h"

#include <utility>

namespace tavrin {

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        const AutomationURL::Parsed parsed = AutomationURL::parseRequest(url);
        if (!parsed.request) {
            // A URL that yields neither a request nor a refusal text is skipped silently.
            if (!parsed.refusal.empty()) {
                refuseAutomationUrl(url, parsed.refusal);
            }
            continue;
        }
        if (!tavrin_) {
            pendingAutomationVerbs_.emplace_back(url, *parsed.request);
            continue;
        }
        executeAutomationRequest(*parsed.request, url);
    }
}

// A URL has no one to answer: the refusal is logged and shown.
void AppDelegate::refuseAutomationUrl(const std::string& url, const std::string& reason) {
    // Parsed URLs hold URL characters only; a long one is cut for the log line and the notification.
    constexpr std::size_t kShown = 120;
    // A URL of 130 characters shows its first 120 and then three dots.
    const std::string shown = url.size() > kShown ? url.substr(0, kShown) + "..." : url;
    log("automation: " + shown + " refused: " + reason);
    notificationPoster_.postAutomationRefused(shown, reason);
}

void AppDelegate::executeAutomationRequest(const AutomationURL::Request& request, const std::string& url) {
    if (request.verb != AutomationURL::Verb::arm || !request.leaseKind) {
        executeAutomationVerb(request.verb);
        return;
    }
    LeaseRequest lease;
    lease.kind = *request.leaseKind;
    lease.value = request.leaseValue;
    if (const AutomationAnswer answer = armWithLease(std::move(lease)); !answer.ok) {
        refuseAutomationUrl(url, answer.text);
    }
}

void AppDelegate::executeAutomationVerb(AutomationURL::Verb verb) {
    switch (verb) {
    case AutomationURL::Verb::arm:
        // Armed by leases alone, a plain arm still counts: it makes the arm outlast them.
        if (!isEnabled_ || !plainArm_) {
            requestArmState(true);
        }
        break;
    case AutomationURL::Verb::disarm:
        requestArmState(false);
        break;
    case AutomationURL::Verb::toggle:
        // With a restore pending, the failed disarm has left isEnabled_ false, so a bare flip
        // would arm; asking for a disarm tries the clear again instead.
        requestArmState(kernelRestorePending_ ? false : !isEnabled_);
        break;
    }
}

void AppDelegate::drainPendingAutomationVerbs() {
    // The member is emptied before the first request runs, so the loop cannot walk a vector that
    // is being appended to.
    const auto requests = std::exchange(pendingAutomationVerbs_, {});
    for (const auto& [url, request] : requests) {
        executeAutomationRequest(request, url);
    }
}

void AppDelegate::publishAutomationState() {
    if (platform_.automationInbox) {
        platform_.automationInbox->publishState(
            AutomationState{isReady(), isEnabled_, AutomationIntents::stateWord(*this)});
    }
}

AutomationAnswer AppDelegate::performAction(AutomationAction action) {
    return AutomationIntents::perform(action, this);
}

} // namespace tavrin
