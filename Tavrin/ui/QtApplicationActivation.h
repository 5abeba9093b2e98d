#pragma once

#include "Tavrin/ui/ApplicationActivation.h"

namespace tavrin {

// The application's activation as Qt sees it: its state, its top-level widgets.
class QtApplicationActivation final : public ApplicationActivation {
public:
    bool isActive() const override;
    bool hasVisibleMainWindow() const override;
    void activateIgnoringOtherApps() override;
};

} // namespace tavrin
