#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavrin {

// The walkthrough's steps in flow order.
enum class OnboardingStep { welcome = 0, howItWorks = 1, screenDark = 2, finale = 3 };

inline constexpr std::array<OnboardingStep, 4> kOnboardingSteps{OnboardingStep::welcome, OnboardingStep::howItWorks,
                                                                OnboardingStep::screenDark, OnboardingStep::finale};

namespace OnboardingSteps {

constexpr int index(OnboardingStep step) {
    return static_cast<int>(step);
}
constexpr int count() {
    return static_cast<int>(kOnboardingSteps.size());
}
// Where Continue leads; none on the finale, which finishes instead.
std::optional<OnboardingStep> next(OnboardingStep step);
// Where Back leads; none on the first step, where Back is hidden.
std::optional<OnboardingStep> previous(OnboardingStep step);
// The key of the step's values in the tuning file.
std::string_view tuningKey(OnboardingStep step);
// Announced to assistive technologies when the step is shown.
std::string_view announcement(OnboardingStep step);
std::string_view primaryTitle(OnboardingStep step);

} // namespace OnboardingSteps
} // namespace tavrin
