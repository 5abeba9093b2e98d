#pragma once

#include "Tavrin/onboarding/OnboardingFinalePopover.h"
#include "Tavrin/ports/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tavrin {

class StatusItemAnchoring;

// Shows the finale's popover under the menu-bar icon, for 12 seconds at most, and takes it away again. No icon, or
// one whose button stands off every screen (pushed out of the visible bar), shows nothing.
class OnboardingFinalePresenter final : public QObject {
public:
    static constexpr std::chrono::seconds kLifetime{12};

    // anchor answers the application controller, null once it is gone; empty: never a popover.
    OnboardingFinalePresenter(std::function<StatusItemAnchoring*()> anchor, Scheduler& scheduler,
                              std::filesystem::path resourcesDirectory);
    ~OnboardingFinalePresenter() override;

    // Does nothing while a popover is shown.
    void present();
    // Closes the popover, if one is shown, and forgets it.
    void dismiss();
    OnboardingFinalePopover* popover() const { return popover_.data(); }

private:
    std::function<StatusItemAnchoring*()> anchor_;
    Scheduler& scheduler_;
    std::filesystem::path resources_;
    QPointer<OnboardingFinalePopover> popover_;
    // Each popover gets its own lifetime, so one shown again after Back is not cut short by the earlier one's.
    Timer lifetime_;
};

} // namespace tavrin
