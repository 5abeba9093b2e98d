#pragma once

#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/ports/AutomationInbox.h"

#include <array>

namespace tavrin {

// The four Shortcuts actions (arm, disarm, toggle, status) with their fixed answers and error texts.
class AutomationIntents {
public:
    static constexpr const char* kKernelFailedText = "Tavrin could not change the Mac's sleep setting. Try again.";
    static constexpr const char* kAppNotReadyText = kAutomationNotReadyText;
    // Armed, but the platform does not hold the lid now.
    static constexpr const char* kLidNotHeldWord = "lid not held";
    static constexpr const char* kLidNotHeldText =
        "Tavrin is armed, but the lid is not held now: closing it would put the laptop to sleep.";

    struct ShortcutEntry {
        AutomationAction action;
        const char* title;  // the intent's title
        const char* phrase; // "{application name}" is the application-name token
        const char* shortTitle;
        const char* systemImage;
    };
    // The ready-made App Shortcuts, in order.
    static constexpr std::array<ShortcutEntry, 4> kShortcuts{{
        {AutomationAction::arm, "Arm Tavrin", "Arm {application name}", "Arm", "bolt.fill"},
        {AutomationAction::disarm, "Disarm Tavrin", "Disarm {application name}", "Disarm", "bolt.slash.fill"},
        {AutomationAction::toggle, "Toggle Tavrin", "Toggle {application name}", "Toggle",
         "arrow.triangle.2.circlepath"},
        {AutomationAction::status, "Tavrin Status", "{application name} status", "Status", "info.circle"},
    }};

    // Runs one action on the main thread. A missing owner answers as not ready.
    static AutomationAnswer perform(AutomationAction action, ArmStateOwner* owner);
    // "restore pending", "lid not held", "armed" or "disarmed".
    static const char* stateWord(const ArmStateOwner& owner);
};

} // namespace tavrin
