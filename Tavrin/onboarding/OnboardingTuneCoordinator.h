#pragma once

#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingTunePanel.h"

#include <QWidget>

#include <memory>

namespace tavrin {

// A tuning run: the walkthrough in a window of its own next to the "Spacing" panel. The panel's picker jumps to any
// step; the container keeps its do-nothing callbacks and marks nothing, so "Done" does nothing, no popover appears
// and the walkthrough is never recorded as completed. Lives for the whole run; closing its windows only hides them.
class OnboardingTuneCoordinator {
public:
    static constexpr const char* kTitle = "Tavrin Onboarding (tuning)";

    explicit OnboardingTuneCoordinator(OnboardingContainerViewController::Dependencies dependencies);
    ~OnboardingTuneCoordinator();
    OnboardingTuneCoordinator(const OnboardingTuneCoordinator&) = delete;
    OnboardingTuneCoordinator& operator=(const OnboardingTuneCoordinator&) = delete;

    // Places and shows the tuning window, then the panel beside it with the first step's knobs.
    void show();

    QWidget* window() const { return window_.get(); }
    OnboardingContainerViewController* container() const { return container_; }
    OnboardingTunePanel& panel() { return panel_; }

private:
    std::unique_ptr<QWidget> window_;
    OnboardingContainerViewController* container_ = nullptr;
    OnboardingTunePanel panel_;
};

} // namespace tavrin
