#pragma once

namespace tavrin {

// The application's menus and windows (the tavrin_ui library), which the controller reaches at its launch steps.
// Made by the composition root and handed to the controller, which owns it.
class UserInterface {
public:
    UserInterface() = default;
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;
    virtual ~UserInterface() = default;

    // The main menu (launch step 3).
    virtual void installMainMenu() = 0;
    // The status item with its monitors and appearance observation (launch step 6).
    virtual void createStatusItem() = 0;
    // Redraws the status icon outside an arm-state change (the onboarding gate closing).
    virtual void refreshStatusIcon() = 0;
    // Shows the settings window, made on first use and kept.
    virtual void openSettings() {}
    // The onboarding window: the first-run gate (which marks the walkthrough done when it closes), or the review
    // opened again by the user. A window of the same mode that is already open is only brought to the front.
    virtual void showOnboarding(bool review) { (void)review; }
};

} // namespace tavrin
