/*
 * Checks how an automation action becomes a request to the owner of the arm state, and how the
 * outcome becomes the answer. The fake owner returns a preset outcome and records the states asked
 * for, so no controller or kernel is involved. Arm, disarm and toggle make one request each, while
 * status only reads.
 */
#include "Tavrin/automation/AutomationIntents.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tavrin {
namespace {

// Returns the preset outcome and does not change enabled by itself, so a test has to set the state
// that is to be read after the request.
struct FakeOwner final : ArmStateOwner {
    bool enabled = false;
    bool pending = false;
    AutomationOutcome outcome = AutomationOutcome::armed;
    std::vector<bool> requests;

    bool isEnabled() const override { return enabled; }
    bool kernelRestorePending() const override { return pending; }
    bool isReady() const override { return true; }
    AutomationOutcome requestArmState(bool armed) override {
        requests.push_back(armed);
        return outcome;
    }
    std::unique_ptr<Registration> observeArmState(ArmStateObservers::Observer) override { return nullptr; }
};

// Written out here and not taken from the tested code, so a change in the wording makes the test
// fail.
constexpr const char* kKernel = "Tavrin could not change the Mac's sleep setting. Try again.";
constexpr const char* kNotReady = "Tavrin is not ready yet. Try again in a moment.";

TEST(AutomationIntentsTest, AnswersPerOutcome) {
    struct Case {
        AutomationAction action;
        AutomationOutcome outcome;
        bool ok;
        const char* text;
    };
    using A = AutomationAction;
    using O = AutomationOutcome;
    using R = AutomationRefusal;
    // Being in the state already counts as success, but its text depends on the action: a disarm
    // says that Tavrin is not armed, the other two that it is already in that state.
    const Case cases[] = {
        {A::arm, O::armed, true, "Tavrin armed."},
        {A::arm, O::alreadyInState, true, "Tavrin is already in that state."},
        {A::arm, O::kernelFailed, false, kKernel},
        {A::arm, O::appNotReady, false, kNotReady},
        {A::disarm, O::disarmed, true, "Tavrin disarmed."},
        {A::disarm, O::alreadyInState, true, "Tavrin is not armed."},
        {A::disarm, O::kernelFailed, false, kKernel},
        {A::disarm, O::appNotReady, false, kNotReady},
        {A::toggle, O::armed, true, "Tavrin armed."},
        {A::toggle, O::disarmed, true, "Tavrin disarmed."},
        {A::toggle, O::alreadyInState, true, "Tavrin is already in that state."},
        {A::toggle, O::kernelFailed, false, kKernel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeOwner owner;
        owner.outcome = c.outcome;
        // The state perform() reads for the answer's value. It is true only for the armed outcome,
        // so an arm answered with alreadyInState expects "disarmed" here.
        owner.enabled = c.outcome == O::armed;
        const AutomationAnswer answer = AutomationIntents::perform(c.action, &owner);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.text);
        // A refusal has its kind and no state; an answer carries the state after the request.
        const R refusal = c.outcome == O::kernelFailed  ? R::kernelFailed
                          : c.outcome == O::appNotReady ? R::notReady
                                                        : R::none;
        EXPECT_EQ(answer.refusal, refusal);
        EXPECT_EQ(answer.value, c.ok ? (owner.enabled ? "armed" : "disarmed") : "");
    }
}

TEST(AutomationIntentsTest, RequestedStates) {
    struct Case {
        AutomationAction action;
        bool enabled;
        bool pending;
        bool requested;
    };
    using A = AutomationAction;
    // Arm asks for true and disarm for false whatever the state. Toggle asks for true only when
    // disarmed with nothing pending; a pending restore makes it ask for false, even when not
    // armed.
    const Case cases[] = {
        {A::arm, false, false, true},    {A::arm, true, true, true},      {A::disarm, false, false, false},
        {A::disarm, true, false, false}, {A::toggle, false, false, true}, {A::toggle, true, false, false},
        {A::toggle, false, true, false}, {A::toggle, true, true, false},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        owner.enabled = c.enabled;
        owner.pending = c.pending;
        AutomationIntents::perform(c.action, &owner);
        // An ASSERT, since requests[0] below needs one entry to exist.
        ASSERT_EQ(owner.requests.size(), 1u);
        EXPECT_EQ(owner.requests[0], c.requested);
    }
}

// A pending restore outranks the armed flag: with both true the word is "restore pending". The
// empty request list shows that status never asks for a change.
TEST(AutomationIntentsTest, StatusReadsTheStateWithPendingFirst) {
    struct Case {
        bool enabled;
        bool pending;
        const char* word;
    };
    const Case cases[] = {{false, false, "disarmed"},
                          {true, false, "armed"},
                          {false, true, "restore pending"},
                          {true, true, "restore pending"}};
    for (const Case& c : cases) {
        FakeOwner owner;
        owner.enabled = c.enabled;
        owner.pending = c.pending;
        const AutomationAnswer answer = AutomationIntents::perform(AutomationAction::status, &owner);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, c.word);
        EXPECT_EQ(answer.text, std::string("Tavrin is ") + c.word + ".");
        EXPECT_TRUE(owner.requests.empty());
    }
}

// A null owner is allowed and means that there is no controller. Status is then refused like the
// rest, because there is no state to read.
TEST(AutomationIntentsTest, NoApplicationControllerIsNotReady) {
    for (AutomationAction a :
         {AutomationAction::arm, AutomationAction::disarm, AutomationAction::toggle, AutomationAction::status}) {
        const AutomationAnswer answer = AutomationIntents::perform(a, nullptr);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, kNotReady);
        EXPECT_EQ(answer.refusal, AutomationRefusal::notReady);
    }
}

} // namespace
} // namespace tavrin
