/*
 * Sets up and tears down the application controller and passes menu, onboarding and settings
 * requests to the user interface, doing nothing when there is none. The constructor creates the
 * power logic and the leases; the destructor detaches the controller from the platform, which
 * outlives it. Two queries give the status button's and the screens' rectangles for anchoring.
 */
#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/app/TerminationSignals.h"

#include <QRectF>

namespace tavrin {

// Dereferences the platform's userNotifications and preferences, so both must be set before
// construction.
AppDelegate::AppDelegate(Platform& platform, Environment environment)
    : platform_(platform), env_(std::move(environment)), notificationPoster_(*platform.userNotifications),
      updater_(platform.updater.get(), *platform.preferences, env_.clock) {
    createPowerLogic();
    createLeases();
}

AppDelegate::~AppDelegate() {
    // Zero means that no observer was registered.
    if (gesturePreferenceObserver_ != 0) {
        platform_.preferences->removeObserver(gesturePreferenceObserver_);
    }
    lidDriver_.reset(); // before the overlay its progress reaches
    stallGraceTimer_.reset();
    // The inbox belongs to the platform, so handlers left in place could call into a destroyed
    // controller.
    if (platform_.automationInbox) {
        platform_.automationInbox->setUrlHandler(nullptr);
        platform_.automationInbox->setActionHandler(nullptr);
        platform_.automationInbox->setLeaseHandler(nullptr);
    }
    if (platform_.userNotifications) {
        platform_.userNotifications->setDelegate(nullptr);
    }
    kernelRestoreRetryTimer_.reset();
}

void AppDelegate::setUserInterface(std::unique_ptr<UserInterface> ui) {
    ui_ = std::move(ui);
}

void AppDelegate::installMainMenu() {
    if (ui_) {
        ui_->installMainMenu();
    }
}

void AppDelegate::createStatusItem() {
    if (ui_) {
        ui_->createStatusItem();
    }
}

void AppDelegate::showOnboardingGate() {
    if (ui_) {
        ui_->showOnboarding(false);
    }
}

void AppDelegate::showOnboardingReview() {
    if (ui_) {
        ui_->showOnboarding(true);
    }
}

std::optional<QRect> AppDelegate::statusButtonFrame() const {
    const StatusItemHost* host = platform_.statusItemHost.get();
    if (host == nullptr || !host->isVisible()) {
        return std::nullopt;
    }
    return host->buttonWindowFrame();
}

std::vector<QRect> AppDelegate::screenFrames() const {
    std::vector<QRect> frames;
    if (platform_.screens) {
        for (const ScreenInfo& screen : platform_.screens->screens()) {
            // toAlignedRect rounds outwards to whole coordinates: x 0.5 with width 100 spans 0.5
            // to 100.5 and becomes x 0 with width 101, so no part of a screen is cut off.
            frames.push_back(
                QRectF(screen.frame.x, screen.frame.y, screen.frame.width, screen.frame.height).toAlignedRect());
        }
    }
    return frames;
}

void AppDelegate::openSettings() {
    if (ui_) {
        ui_->openSettings();
    }
}

void AppDelegate::log(std::string_view message) const {
    if (env_.log) {
        env_.log(message);
    }
}

} // namespace tavrin
