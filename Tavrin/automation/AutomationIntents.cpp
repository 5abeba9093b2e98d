/*
 * Turns an automation action into a request to the owner of the arm state and words the outcome as
 * an answer. A status action only reads the owner; arm, disarm and toggle are first reduced to one
 * wanted state and sent through a single request. A null owner is answered as not ready before
 * anything is read from it, and no state is kept between calls.
 */
#include "Tavrin/automation/AutomationIntents.h"

#include <string>

namespace tavrin {

namespace {

AutomationAnswer dialog(std::string text) {
    return AutomationAnswer{true, std::move(text), {}};
}

AutomationAnswer error(const char* text, AutomationRefusal refusal) {
    return AutomationAnswer{false, text, {}, refusal};
}

AutomationAnswer answerFor(AutomationOutcome outcome, bool disarmRequest) {
    switch (outcome) {
    case AutomationOutcome::armed:
        return dialog("Tavrin armed.");
    case AutomationOutcome::disarmed:
        return dialog("Tavrin disarmed.");
    case AutomationOutcome::alreadyInState:
        return dialog(disarmRequest ? "Tavrin is not armed." : "Tavrin is already in that state.");
    case AutomationOutcome::kernelFailed:
        return error(AutomationIntents::kKernelFailedText, AutomationRefusal::kernelFailed);
    // Leaves the switch for the return below, which also answers a value outside the enumeration.
    case AutomationOutcome::appNotReady:
        break;
    }
    return error(AutomationIntents::kAppNotReadyText, AutomationRefusal::notReady);
}

} // namespace

const char* AutomationIntents::stateWord(const ArmStateOwner& owner) {
    // The order decides which word wins: a pending restore hides the other three, and a lid that
    // is not held hides "armed".
    if (owner.kernelRestorePending()) {
        return "restore pending";
    }
    if (owner.lidNotHeld()) {
        return kLidNotHeldWord;
    }
    return owner.isEnabled() ? "armed" : "disarmed";
}

AutomationAnswer AutomationIntents::perform(AutomationAction action, ArmStateOwner* owner) {
    if (action == AutomationAction::status) {
        if (owner == nullptr) {
            return error(kAppNotReadyText, AutomationRefusal::notReady);
        }
        const std::string word = stateWord(*owner);
        if (owner->lidNotHeld()) {
            return AutomationAnswer{true, kLidNotHeldText, word, AutomationRefusal::none, owner->leaseStatusTexts()};
        }
        return AutomationAnswer{true, "Tavrin is " + word + ".", word, AutomationRefusal::none,
                                owner->leaseStatusTexts()};
    }
    if (owner == nullptr) {
        return error(kAppNotReadyText, AutomationRefusal::notReady);
    }
    bool armed = true;
    switch (action) {
    case AutomationAction::arm:
        armed = true;
        break;
    case AutomationAction::disarm:
        armed = false;
        break;
    case AutomationAction::toggle:
        // A pending restore is resolved by clearing again, never by arming.
        armed = owner->kernelRestorePending() ? false : !owner->isEnabled();
        break;
    case AutomationAction::status:
        break;
    }
    AutomationAnswer answer = answerFor(owner->requestArmState(armed), action == AutomationAction::disarm);
    if (answer.ok) {
        // Read after the request, so the word tells the state the owner ended in, also when
        // nothing had to change. A refusal carries no value.
        answer.value = stateWord(*owner);
    }
    return answer;
}

} // namespace tavrin
