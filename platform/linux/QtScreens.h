#pragma once

#include "Tavrin/ports/Screens.h"

#include <QString>

#include <memory>
#include <vector>

namespace tavrin {

// The displays as Qt's screens report them, the primary first, frames in Qt's desktop coordinates (what a window's
// geometry takes). The built-in panel is the one whose connector is a laptop panel's (eDP, LVDS, DSI), or the only
// screen there is. No Linux panel reports a camera housing: insets are zero. Main thread; needs a QGuiApplication.
class QtScreens final : public Screens {
public:
    std::vector<ScreenInfo> screens() const override;
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override;
    // On X11, whether the screen's compositing-manager selection (_NET_WM_CM_Sn) has an owner; other window systems
    // (Wayland) always composite.
    bool showsTranslucentWindows() const override;

    // Whether a connector name ("eDP-1", "LVDS1", "DSI-1") is a laptop's own panel.
    static bool isPanelConnector(const QString& name);
};

} // namespace tavrin
