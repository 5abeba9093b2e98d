#pragma once

#include "Tavrin/app/UserInterface.h"
#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/onboarding/OnboardingWindowController.h"
#include "Tavrin/ports/AccessibilityAnnouncements.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/StatusItemHost.h"
#include "Tavrin/settings/SettingsEnvironment.h"
#include "Tavrin/ui/ImageLibrary.h"
#include "Tavrin/ui/QtApplicationActivation.h"
#include "Tavrin/ui/StatusItemController.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

class Screens;
class SettingsWindowController;
class StatusItemAnchoring;

// The application's menus and windows on the platform's hosts: the main menu and the status item. A platform
// without a host for one of them goes without it.
class ApplicationUi final : public UserInterface {
public:
    struct Dependencies {
        StatusItemHost* statusItemHost;
        MainMenuHost* mainMenuHost;
        ArmStateOwner& armState;
        Preferences& preferences;
        Clock& clock;
        Scheduler& scheduler;
        // The bundle's Contents/Resources.
        std::filesystem::path resourcesDirectory;
        double devicePixelRatio = 1.0;
        std::function<void(std::string_view)> log;
        // What the settings window uses (its preferences and scheduler are the ones above).
        std::function<SettingsActions*()> settingsActions{};
        LoginItems* loginItems = nullptr;
        Pasteboard* pasteboard = nullptr;
        SystemBeep* beep = nullptr;
        SystemInfo* systemInfo = nullptr;
        std::filesystem::path bundle{};
        std::function<std::string(std::size_t)> recentTail{};
        std::function<void(const QUrl&)> openUrl{};
        // Shortcuts written with a PC keyboard's key names.
        bool pcKeyNames = false;
        // Whether windows may be translucent (a compositing display); none: they are opaque.
        Screens* screens = nullptr;
        // The onboarding's layout values; none answers the built-in defaults.
        OnboardingTuning* onboardingTuning = nullptr;
        // Where the onboarding announces its pages; none announces nothing.
        AccessibilityAnnouncements* announcements = nullptr;
        // The status item's place for the onboarding's finale popover: the application controller, null once it is
        // gone; empty shows no popover.
        std::function<StatusItemAnchoring*()> statusItemAnchor{};
    };

    // Everything named in the dependencies must outlive this object.
    ApplicationUi(Dependencies dependencies, StatusItemController::Actions actions);
    ~ApplicationUi() override;

    void installMainMenu() override;
    void createStatusItem() override;
    void refreshStatusIcon() override;
    void openSettings() override;
    void showOnboarding(bool review) override;

    StatusItemController* statusItem() const { return statusItem_.get(); }
    OnboardingWindowController* onboardingGate() const { return onboardingWC_.get(); }
    OnboardingWindowController* onboardingReview() const { return reviewWC_.get(); }

private:
    OnboardingContainerViewController::Dependencies onboardingDependencies() const;

    Dependencies deps_;
    StatusItemController::Actions actions_;
    QtApplicationActivation activation_;
    ImageLibrary images_;
    std::unique_ptr<StatusItemController> statusItem_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<OnboardingWindowController> onboardingWC_;
    std::unique_ptr<OnboardingWindowController> reviewWC_;
};

} // namespace tavrin
