#pragma once

#include "Tavrin/ports/AccessibilityAnnouncements.h"
#include "Tavrin/ports/AgentService.h"
#include "Tavrin/ports/Alerts.h"
#include "Tavrin/ports/AutomationInbox.h"
#include "Tavrin/ports/CodeSignature.h"
#include "Tavrin/ports/DisplaySleep.h"
#include "Tavrin/ports/HotKeys.h"
#include "Tavrin/ports/IdleSleepBlock.h"
#include "Tavrin/ports/LidSleepOverride.h"
#include "Tavrin/ports/LidState.h"
#include "Tavrin/ports/LoginItems.h"
#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/Pasteboard.h"
#include "Tavrin/ports/PowerSources.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/ProcessExits.h"
#include "Tavrin/ports/Screens.h"
#include "Tavrin/ports/SleepAttribution.h"
#include "Tavrin/ports/StatusItemHost.h"
#include "Tavrin/ports/SystemBeep.h"
#include "Tavrin/ports/SystemInfo.h"
#include "Tavrin/ports/ThermalState.h"
#include "Tavrin/ports/Updater.h"
#include "Tavrin/ports/UserNotifications.h"
#include "Tavrin/ports/Workspace.h"

#include "UmbraKit/ports/LidAngleHid.h"
#include "UmbraKit/ports/ModifierKeys.h"

#include <memory>
#include <string>

namespace tavrin {

// The capabilities of one world (simulated MacBook, Linux desktop, macOS), owned together. Built by a factory of a
// back end (createPlatform(name)) and handed out by the composition root; it outlives every object that was given one
// of its ports. A port a back end cannot offer stays null. Whatever lower layer a back end builds them on (the Mac's
// root domain, its tools) is owned by the ports themselves.
struct Platform {
    std::unique_ptr<UserNotifications> userNotifications;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AutomationInbox> automationInbox;
    std::unique_ptr<PowerSources> powerSources;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Alerts> alerts;
    // The watchdog's agent and our own signature (an ad-hoc signed build runs without the agent).
    std::unique_ptr<AgentServices> agentServices;
    std::unique_ptr<CodeSignature> codeSignature;
    // Turning the built-in display off when the lid closes on an armed machine.
    std::unique_ptr<DisplaySleep> displaySleep;
    // The menu-bar item, the main menu and global hot keys; the application runs without them (no icon, no
    // shortcut) when a back end has none.
    std::unique_ptr<StatusItemHost> statusItemHost;
    std::unique_ptr<MainMenuHost> mainMenuHost;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<SystemBeep> systemBeep;
    std::unique_ptr<Pasteboard> pasteboard;
    // What a screen reader speaks; without it nothing is announced.
    std::unique_ptr<AccessibilityAnnouncements> announcements;
    // The lid gesture's sensor and keyboard; without either the application starts without the gesture.
    std::unique_ptr<umbra::LidAngleHid> lidAngleHid;
    std::unique_ptr<umbra::ModifierKeys> modifierKeys;
    // Why the gesture cannot work here, in one sentence for the Arming pane, when the back end knows better than
    // "no lid-angle sensor on this Mac" (a session that hides the keyboard state); empty otherwise.
    std::string gestureUnavailableReason;
    // A PC keyboard: shortcuts are written with its key names (Ctrl+Alt+Super+L), not the Mac's symbols.
    bool pcKeyNames = false;
    std::unique_ptr<Screens> screens;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<LoginItems> loginItems;
    std::unique_ptr<SystemInfo> systemInfo;
    // The thermal pressure; without it the thermal safety is off.
    std::unique_ptr<ThermalState> thermalState;
    // The lid-sleep override, the idle-sleep block, the lid and what put the machine to sleep.
    std::unique_ptr<LidSleepOverride> lidSleepOverride;
    std::unique_ptr<IdleSleepBlock> idleSleepBlock;
    std::unique_ptr<LidState> lidState;
    std::unique_ptr<SleepAttribution> sleepAttribution;
    // Exits of other processes of the machine (the watchdog); without it a dead watchdog is not restarted.
    std::unique_ptr<ProcessExits> processExits;
};

// What a factory returns: the platform, or null and a one-line reason for the user.
struct PlatformResult {
    std::unique_ptr<Platform> platform;
    std::string error;
};

} // namespace tavrin
