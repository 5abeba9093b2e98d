/*
 * Steps through the walkthrough's order and gives each step its fixed strings. next() and
 * previous() use the enum's value as a position in kOnboardingSteps, so the two must keep the same
 * order.
 */
#include "Tavrin/onboarding/OnboardingStep.h"

namespace tavrin::OnboardingSteps {

std::optional<OnboardingStep> next(OnboardingStep step) {
    // From screenDark, 2 + 1 gives the finale at 3; from the finale, 4 equals count() and there is
    // no next step.
    const int i = index(step) + 1;
    if (i >= count()) {
        return std::nullopt;
    }
    return kOnboardingSteps[static_cast<std::size_t>(i)];
}

std::optional<OnboardingStep> previous(OnboardingStep step) {
    const int i = index(step) - 1;
    if (i < 0) {
        return std::nullopt;
    }
    return kOnboardingSteps[static_cast<std::size_t>(i)];
}

std::string_view tuningKey(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return "welcome";
    case OnboardingStep::howItWorks:
        return "howItWorks";
    case OnboardingStep::screenDark:
        return "screenDark";
    case OnboardingStep::finale:
        return "finale";
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled step.
    return "welcome";
}

std::string_view announcement(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return "Welcome";
    case OnboardingStep::howItWorks:
        return "How it works";
    case OnboardingStep::screenDark:
        return "The screen goes dark";
    case OnboardingStep::finale:
        return "All set";
    }
    return "Welcome";
}

std::string_view primaryTitle(OnboardingStep step) {
    return step == OnboardingStep::finale ? "Done" : "Continue";
}

} // namespace tavrin::OnboardingSteps
