#pragma once

#include "Tavrin/ports/Platform.h"
#include "Tavrin/ports/Scheduler.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace tavrin {

// What every back end may need from the process.
struct PlatformOptions {
    // The diagnostic log, for the back end's own lines (a refused lock, a bus that is missing).
    std::function<void(std::string_view)> log;
    // The main thread's timers, for ports that poll (the Linux thermal zones); it outlives the platform. Null: those
    // ports are left out.
    Scheduler* scheduler = nullptr;
    // Called once before the back end opens its automation channel, which it opens only when this returns true
    // (the application claims its single-instance lock here). Empty: always open.
    std::function<bool()> claimChannel;
    // How the application's windows look and where they open, for windows a back end shows of its own (the
    // updater's, alerts): style once when a window is made, place each time a hidden one is shown. Empty: Qt's
    // defaults.
    std::function<void(QWidget&)> styleWindow;
    std::function<void(QWidget&)> placeWindow;
};

// The back end chosen when none is named: "linux" on Linux, "macos" on a Mac (its only one).
std::string defaultPlatformName();

// Whether createPlatform knows the name; unknownPlatformReason says so in one line for one it does not.
bool isPlatformName(const std::string& name);
std::string unknownPlatformReason(const std::string& name);

// Builds the ports of the named back end ("sim", "linux"; "macos" on a Mac); null and a one-line reason when it is
// unknown or unusable. Call on the main thread after the Qt application object exists.
PlatformResult createPlatform(const std::string& name, const PlatformOptions& options);

} // namespace tavrin
