#include "platform/linux/LinuxDesktopPorts.h"

#include "platform/linux/IioLidAngleHid.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/PortalGlobalShortcuts.h"
#include "platform/linux/QClipboardPasteboard.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/QtSystemBeep.h"
#include "platform/linux/TrayStatusItemHost.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11ModifierKeys.h"

#include "platform/qt/QtMainMenuHost.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdlib>
#include <cstring>

namespace tavrin {

namespace {

constexpr const char* kWaylandGestureReason =
    "Wayland does not let applications see whether Alt is held, so Option + close lid cannot arm Tavrin here.";
constexpr const char* kNoHingeGestureReason =
    "This computer has no lid-angle sensor that Linux exposes, so Option + close lid cannot arm Tavrin here.";

void say(const LinuxDesktopOptions& options, const std::string& line) {
    if (options.log) {
        options.log(line);
    }
}

void addKeyboardPorts(Platform& platform, const LinuxDesktopOptions& options) {
    if (isWaylandSession()) {
        if (platform.gestureUnavailableReason.empty()) {
            platform.gestureUnavailableReason = kWaylandGestureReason;
        }
        say(options, "gesture: a Wayland session shares no keyboard state; Option-and-close arming is unavailable");
        // X key grabs see no keys under Wayland: the desktop's portal binds shortcuts where it implements them.
        std::string error;
        platform.hotKeys = PortalGlobalShortcuts::open(QDBusConnection::sessionBus(), options.log, error);
        if (!platform.hotKeys) {
            say(options, "hotkey: a Wayland session and " + error + "; shortcut arming inactive");
        }
        return;
    }
    std::string error;
    platform.modifierKeys = X11ModifierKeys::open({}, error);
    if (!platform.modifierKeys) {
        say(options, "gesture: " + error + "; Option-and-close arming is unavailable");
    }
    error.clear();
    platform.hotKeys = X11HotKeys::open({}, options.log, error);
    if (!platform.hotKeys) {
        say(options, "hotkey: " + error + "; shortcut arming inactive");
    }
}

} // namespace

bool isWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland != nullptr && *wayland != '\0') || (type != nullptr && std::strcmp(type, "wayland") == 0);
}

void addLinuxDesktopPorts(Platform& platform, const LinuxDesktopOptions& options) {
    platform.pcKeyNames = true;
    platform.systemInfo = std::make_unique<LinuxSystemInfo>(options.systemRoot);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        auto tray = std::make_unique<TrayStatusItemHost>(options.log);
        if (options.sessionBus) {
            tray->followSessionBus(*options.sessionBus);
        }
        platform.statusItemHost = std::move(tray);
        // A tray has no menu bar of its own: the main menu is its key equivalents in the application's windows.
        platform.mainMenuHost = std::make_unique<QtMainMenuHost>();
        platform.screens = std::make_unique<QtScreens>();
        platform.systemBeep = std::make_unique<QtSystemBeep>();
        platform.pasteboard = std::make_unique<QClipboardPasteboard>();
    }
    // The missing sensor is the lasting reason, so it is the one the Arming pane gives.
    auto hinge = std::make_unique<IioLidAngleHid>(options.sysfsRoot, options.log);
    if (hinge->hasSensor()) {
        platform.lidAngleHid = std::move(hinge);
    } else {
        platform.gestureUnavailableReason = kNoHingeGestureReason;
        say(options, "gesture: no hinge angle sensor in " + (options.sysfsRoot / "bus/iio/devices").string() +
                         " (hinge, cros-ec-lid-angle); Option-and-close arming is unavailable");
    }
    addKeyboardPorts(platform, options);
}

} // namespace tavrin
