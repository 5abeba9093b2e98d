#pragma once

#include "Tavrin/app/SettingsActions.h"
#include "Tavrin/ports/LoginItems.h"
#include "Tavrin/ports/Pasteboard.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/SystemBeep.h"
#include "Tavrin/ports/SystemInfo.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrin {

// What the settings window and its panes use besides the application controller. Everything named here outlives
// the window; a port a platform lacks stays null and its control does nothing.
struct SettingsEnvironment {
    // The application controller, or null once it is gone: panes ask every time and never keep it.
    std::function<SettingsActions*()> actions;
    Preferences& preferences;
    Scheduler& scheduler;
    LoginItems* loginItems = nullptr;
    Pasteboard* pasteboard = nullptr;
    SystemBeep* beep = nullptr;
    SystemInfo* systemInfo = nullptr;
    // The running bundle (its Info.plist), empty outside a bundle.
    std::filesystem::path bundle;
    // The bundle's Contents/Resources (icons).
    std::filesystem::path resourcesDirectory;
    // The last bytes of the diagnostic log.
    std::function<std::string(std::size_t maxBytes)> recentTail;
    // Opens an address with the system's default handler.
    std::function<void(const QUrl&)> openUrl;
    // The product's web address as a bare host name.
    QString website = QStringLiteral("tavrin.app");
    // A PC keyboard: the shortcut is written Ctrl+Alt+Super+L, not with the Mac's symbols.
    bool pcKeyNames = false;
    // Whether the display shows a translucent window's clear parts as clear; none: it does not.
    std::function<bool()> showsTranslucentWindows{};
};

} // namespace tavrin
