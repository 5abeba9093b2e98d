#pragma once

#include "Tavrin/ports/Screens.h"

namespace tavrin::macos {

// The displays as NSScreen describes them, the built-in panel by CGDisplayIsBuiltin; the window server always
// composites, so translucent windows always show what lies beneath.
class CocoaScreens final : public Screens {
public:
    std::vector<ScreenInfo> screens() const override;
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override;
    bool showsTranslucentWindows() const override { return true; }
};

} // namespace tavrin::macos
