#pragma once

#include "Tavrin/onboarding/OnboardingStep.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTabBar;
class QVBoxLayout;

namespace tavrin {

// The floating "Spacing" panel of a tuning run: a picker of the four steps and one slider per knob of the step on
// screen. Each slider applies its knob at once (which also records the value).
class OnboardingTunePanel {
public:
    static constexpr const char* kTitle = "Spacing";
    static constexpr const char* kNoKnobs = "No tunable spacing on this card.";
    static constexpr int kWidth = 372;
    static constexpr int kHeight = 540;

    OnboardingTunePanel();
    ~OnboardingTunePanel();
    OnboardingTunePanel(const OnboardingTunePanel&) = delete;
    OnboardingTunePanel& operator=(const OnboardingTunePanel&) = delete;

    // A step chosen in the picker.
    std::function<void(OnboardingStep)> onJump;

    // Shows the panel right of beside, top edges aligned, in front.
    void show(const QWidget* beside);
    // Selects the step's segment and lists the knobs of its page (a note when it has none).
    void showKnobs(OnboardingStep step, QWidget* page);

    QWidget* window() const { return window_.get(); }
    QTabBar* picker() const { return picker_; }
    // The rows shown, one per knob (or the single note).
    QWidget* knobStack() const { return knobStack_; }

    // A knob's value as the panel shows it: whole numbers only.
    static QString formatValue(double value);

private:
    void pickerChanged(int index);

    std::unique_ptr<QWidget> window_;
    QTabBar* picker_ = nullptr;
    QWidget* knobStack_ = nullptr;
    QVBoxLayout* knobLayout_ = nullptr;
};

} // namespace tavrin
