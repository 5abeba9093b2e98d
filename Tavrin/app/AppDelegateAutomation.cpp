#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/automation/AutomationIntents.h"

#include <utility>

namespace tavrin {

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        const auto verb = AutomationURL::parse(url);
        if (!verb) {
            continue;
        }
        if (!tavrin_) {
            pendingAutomationVerbs_.push_back(*verb);
            continue;
        }
        executeAutomationVerb(*verb);
    }
}

void AppDelegate::executeAutomationVerb(AutomationURL::Verb verb) {
    switch (verb) {
    case AutomationURL::Verb::arm:
        if (!isEnabled_) {
            requestArmState(true);
        }
        break;
    case AutomationURL::Verb::disarm:
        requestArmState(false);
        break;
    case AutomationURL::Verb::toggle:
        requestArmState(kernelRestorePending_ ? false : !isEnabled_);
        break;
    }
}

void AppDelegate::drainPendingAutomationVerbs() {
    const std::vector<AutomationURL::Verb> verbs = std::exchange(pendingAutomationVerbs_, {});
    for (const AutomationURL::Verb verb : verbs) {
        executeAutomationVerb(verb);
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
