#pragma once

#include "Tavrin/ports/Platform.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace tavrin {

// What the application hands the simulated MacBook; tests and tools may leave it empty.
struct SimPlatformOptions {
    // Where the platform reports what it found wrong and repaired on the way (a URL queue set aside).
    std::function<void(std::string_view line)> log = {};
    // Called once the state directory is known to be usable, before the channel to tavrin-sim is taken; the channel
    // is taken only when it returns true. The application claims its single-instance lock here, so that of two
    // launches at once the one that keeps running is the one that listens.
    std::function<bool()> claimChannel = {};
    // The application's window look for the updater's windows and the alerts (see PlatformOptions).
    std::function<void(QWidget&)> styleWindow = {};
    std::function<void(QWidget&)> placeWindow = {};
};

// The ports of the simulated MacBook whose state lives in stateDir (created when missing; refused, with the reason
// in the result, when it is not a usable simulator state directory). Call on the main thread after the Qt
// application object exists: the channel to tavrin-sim and the state watch run on its event loop.
PlatformResult createSimPlatform(const std::string& stateDir, const SimPlatformOptions& options = {});

} // namespace tavrin
