/*
 * Builds the application's menus and windows on request and keeps them for later requests. The
 * status item works with the activation and image objects owned here, while the settings window
 * and the two onboarding windows are made when first asked for and reused while they exist. An
 * onboarding window calls back at its end, which drops it and, for the gate, also records the
 * completion and redraws the status icon.
 */
#include "Tavrin/ui/ApplicationUi.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/ports/Screens.h"
#include "Tavrin/ports/SystemInfo.h"
#include "Tavrin/settings/SettingsWindowController.h"
#include "Tavrin/ui/MainMenuModel.h"

#include <QApplication>

#include <utility>

namespace tavrin {

// images_ is built from deps_ and not from the moved-from parameter, which works because deps_ is
// declared before it in the class.
ApplicationUi::ApplicationUi(Dependencies dependencies, StatusItemController::Actions actions)
    : deps_(std::move(dependencies)), actions_(std::move(actions)),
      images_(deps_.resourcesDirectory, deps_.devicePixelRatio) {}

// Defined here, where SettingsWindowController is a complete type: the header only declares it,
// and unique_ptr needs the full type to delete it.
ApplicationUi::~ApplicationUi() = default;

void ApplicationUi::installMainMenu() {
    if (deps_.mainMenuHost) {
        deps_.mainMenuHost->installMainMenu(MainMenuModel::make(actions_.terminate));
    }
}

void ApplicationUi::createStatusItem() {
    // A second call leaves the existing item alone.
    if (!deps_.statusItemHost || statusItem_) {
        return;
    }
    // activation_ and images_ are declared before statusItem_, so they are destroyed after the
    // controller that works with them.
    statusItem_ = std::make_unique<StatusItemController>(
        StatusItemController::Dependencies{
            *deps_.statusItemHost,
            deps_.armState,
            deps_.preferences,
            deps_.clock,
            deps_.scheduler,
            activation_,
            images_,
            deps_.log,
        },
        actions_);
    statusItem_->createStatusItem();
}

void ApplicationUi::refreshStatusIcon() {
    if (statusItem_) {
        statusItem_->refreshStatusIcon();
    }
}

void ApplicationUi::openSettings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindowController>(SettingsEnvironment{
            .actions = deps_.settingsActions,
            .preferences = deps_.preferences,
            .scheduler = deps_.scheduler,
            .loginItems = deps_.loginItems,
            .pasteboard = deps_.pasteboard,
            .beep = deps_.beep,
            .systemInfo = deps_.systemInfo,
            .bundle = deps_.bundle,
            .resourcesDirectory = deps_.resourcesDirectory,
            .recentTail = deps_.recentTail,
            .openUrl = deps_.openUrl,
            .pcKeyNames = deps_.pcKeyNames,
            .showsTranslucentWindows =
                [screens = deps_.screens] { return screens != nullptr && screens->showsTranslucentWindows(); },
        });
    }
    activation_.activateIgnoringOtherApps();
    settings_->showWindow();
}

OnboardingContainerViewController::Dependencies ApplicationUi::onboardingDependencies() const {
    std::function<bool()> reduceMotion;
    // The lambda captures the port's pointer, not this object, so the port must live as long as
    // whoever holds the lambda. Without a port the function stays empty; announce below follows
    // the same pattern.
    if (SystemInfo* system = deps_.systemInfo) {
        reduceMotion = [system] { return system->reduceMotion(); };
    }
    std::function<void(const QString&)> announce;
    if (AccessibilityAnnouncements* announcements = deps_.announcements) {
        announce = [announcements](const QString& text) {
            announcements->announce(text.toStdString(), AccessibilityAnnouncements::highPriority);
        };
    }
    return OnboardingContainerViewController::Dependencies{
        .steps = OnboardingStepContext{.tuning = deps_.onboardingTuning,
                                       .resourcesDirectory = deps_.resourcesDirectory,
                                       .reduceMotion = std::move(reduceMotion)},
        .preferences = deps_.preferences,
        .scheduler = deps_.scheduler,
        .announce = std::move(announce),
    };
}

void ApplicationUi::showOnboarding(bool review) {
    // Windows need a widget application; a process without one (a unit test of the menus) goes without them.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // A reference to the owning pointer, so that the code below fills the right one; a gate and a
    // review can exist side by side.
    auto& slot = review ? reviewWC_ : onboardingWC_;
    if (!slot) {
        // Safe from inside the window's close handling: the window itself is deleted later.
        auto forget = [this, review] {
            if (review) {
                reviewWC_.reset();
                return;
            }
            // Reached by the gate alone: a review has returned above without touching the
            // preference.
            deps_.preferences.set(PreferenceKeys::onboardingCompleted, true);
            onboardingWC_.reset();
            refreshStatusIcon();
        };
        slot = std::make_unique<OnboardingWindowController>(
            review ? OnboardingWindowController::Mode::review : OnboardingWindowController::Mode::gate,
            onboardingDependencies(), std::move(forget), deps_.statusItemAnchor);
        // Logged when the gate is created, not when an existing one is shown again.
        if (!review && deps_.log) {
            deps_.log("onboarding gate shown");
        }
    }
    activation_.activateIgnoringOtherApps();
    slot->showWindow();
}

} // namespace tavrin
