#pragma once

#include "Tavrin/onboarding/TunableStep.h"

#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace tavrin {

// A step's page. It tells when it comes on screen and when it has left it, for the steps whose pictures move only
// while they are seen, and offers its layout constants as knobs: moving one changes the layout at once.
class OnboardingStepPage final : public QWidget, public TunableStep {
public:
    // Stores a knob's new value (the tuning file); may be empty.
    using Record = std::function<void(std::string_view key, double value)>;

    explicit OnboardingStepPage(Record record = {}, QWidget* parent = nullptr);
    ~OnboardingStepPage() override;

    std::function<void()> onAppear;
    std::function<void()> onDisappear;

    std::vector<TuningKnob> knobs() override;
    // Offers a knob whose value in effect is current; apply changes the layout to a new value (held to the range).
    void addKnob(const TuningKnobSpec& knob, double current, std::function<void(double)> apply);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Knob {
        TuningKnobSpec spec;
        double value;
        std::function<void(double)> apply;
    };
    void set(std::size_t index, double value);
    void relayout();

    Record record_;
    std::vector<Knob> knobs_;
};

} // namespace tavrin
