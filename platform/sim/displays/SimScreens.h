#pragma once

#include "platform/sim/SimBackEnd.h"
#include "platform/sim/displays/SimDisplaysDevice.h"
#include "platform/sim/power/SimHandlerList.h"

#include "Tavrin/ports/Screens.h"

#include <memory>

namespace tavrin {

// The Screens port on the simulated displays. Every query reads the machine afresh; tavrin-sim's change message
// (SimDisplaysDevice::changedTopic) reaches the observers on the main thread before it is answered.
class SimScreens final : public Screens {
public:
    explicit SimScreens(const SimBackEnd& backEnd);
    ~SimScreens() override;

    std::vector<ScreenInfo> screens() const override { return device_.screens(); }
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override;
    bool showsTranslucentWindows() const override { return device_.translucentWindows(); }

private:
    SimDisplaysDevice device_;
    std::shared_ptr<SimChannelServer> channel_;
    // Shared with the channel handler, which holds it weakly.
    std::shared_ptr<SimHandlerList<Registration>> observers_ = std::make_shared<SimHandlerList<Registration>>();
};

} // namespace tavrin
