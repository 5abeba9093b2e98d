#pragma once

#include "Tavrin/onboarding/OnboardingContainerViewController.h"
#include "Tavrin/onboarding/OnboardingFinalePresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavrin {

class StatusItemAnchoring;

// The walkthrough's window, in gate mode (first run: completion is stored) or review mode (never stores it).
class OnboardingWindowController {
public:
    enum class Mode { gate, review };

    static constexpr const char* kTitle = "Welcome to Tavrin";

    // onClosed runs once, when the window closes; it may destroy this controller. anchor answers the application
    // controller the finale's popover points from, null once it is gone; empty: no popover.
    OnboardingWindowController(Mode mode, OnboardingContainerViewController::Dependencies dependencies,
                               std::function<void()> onClosed, std::function<StatusItemAnchoring*()> anchor = {});
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    Mode mode() const { return mode_; }
    QWidget* window() const { return window_.data(); }
    OnboardingContainerViewController* container() const { return container_; }
    OnboardingFinalePresenter& finale() const { return *finale_; }

    // Centres the window when it is not yet visible, shows it and brings it to the front.
    void showWindow();

private:
    void windowWillClose();

    Mode mode_;
    std::unique_ptr<OnboardingFinalePresenter> finale_;
    std::function<void()> onClosed_;
    QPointer<QWidget> window_;
    OnboardingContainerViewController* container_ = nullptr;
};

} // namespace tavrin
