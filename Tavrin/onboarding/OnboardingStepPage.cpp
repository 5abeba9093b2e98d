#include "Tavrin/onboarding/OnboardingStepPage.h"

#include <QLayout>
#include <QPointer>

#include <cmath>
#include <utility>

namespace tavrin {

OnboardingStepPage::OnboardingStepPage(Record record, QWidget* parent) : QWidget(parent), record_(std::move(record)) {}

OnboardingStepPage::~OnboardingStepPage() {
    // The children go after this; nothing may reach them through the callbacks then.
    onAppear = nullptr;
    onDisappear = nullptr;
    knobs_.clear();
}

void OnboardingStepPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (onAppear) {
        onAppear();
    }
}

void OnboardingStepPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onDisappear) {
        onDisappear();
    }
}

void OnboardingStepPage::addKnob(const TuningKnobSpec& knob, double current, std::function<void(double)> apply) {
    knobs_.push_back(Knob{knob, current, std::move(apply)});
}

std::vector<TuningKnob> OnboardingStepPage::knobs() {
    std::vector<TuningKnob> out;
    out.reserve(knobs_.size());
    // The panel's rows may outlive the page; they then read 0 and change nothing.
    QPointer<OnboardingStepPage> self(this);
    for (std::size_t i = 0; i < knobs_.size(); ++i) {
        const TuningKnobSpec& spec = knobs_[i].spec;
        out.push_back(TuningKnob{
            .key = spec.key,
            .label = spec.label,
            .range = spec.range,
            .get = [self, i] { return self && i < self->knobs_.size() ? self->knobs_[i].value : 0.0; },
            .set =
                [self, i](double value) {
                    if (self && i < self->knobs_.size()) {
                        self->set(i, value);
                    }
                },
        });
    }
    return out;
}

void OnboardingStepPage::set(std::size_t index, double value) {
    if (!std::isfinite(value)) {
        return;
    }
    Knob& knob = knobs_[index];
    value = knob.spec.clamped(value);
    knob.value = value;
    knob.apply(value);
    if (record_) {
        record_(knob.spec.key, value);
    }
    relayout();
}

// Now rather than at the next event: the designer sees the slider's effect while dragging.
void OnboardingStepPage::relayout() {
    for (QLayout* layout : findChildren<QLayout*>()) {
        layout->invalidate();
    }
    if (layout()) {
        layout()->activate();
    }
}

} // namespace tavrin
