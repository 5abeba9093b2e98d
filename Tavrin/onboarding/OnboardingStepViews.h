#pragma once

#include "Tavrin/onboarding/OnboardingStep.h"
#include "Tavrin/onboarding/TuningKnob.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

class QLabel;

namespace tavrin {

class OnboardingTuning;
class Scheduler;

// What every step view reads when it is built.
struct OnboardingStepContext {
    // Null answers the built-in defaults and records nothing.
    OnboardingTuning* tuning = nullptr;
    // The bundle's Contents/Resources, where the pictures are.
    std::filesystem::path resourcesDirectory;
    std::function<bool()> reduceMotion;
    // The clips' frame clock; the container fills it in with its own.
    Scheduler* scheduler = nullptr;

    double tuned(OnboardingStep step, std::string_view key, double fallback) const;
    // A knob's value, held to its range: a hand-edited file cannot make a page absurd.
    double tuned(OnboardingStep step, const TuningKnobSpec& knob) const;
    void record(OnboardingStep step, std::string_view key, double value) const;
    std::filesystem::path resource(const char* name, const char* type) const;
};

// The text styles the steps share.
namespace OnboardingText {
QLabel* heading(const QString& text, QWidget* parent = nullptr);
QLabel* name(const QString& text, QWidget* parent = nullptr);
QLabel* body(const QString& text, QWidget* parent = nullptr);
} // namespace OnboardingText

// One step's page, 400 x 392 (an OnboardingStepPage). Made once per window and kept.
std::unique_ptr<QWidget> makeOnboardingStepView(OnboardingStep step, const OnboardingStepContext& context);

} // namespace tavrin
