#pragma once

#include "platform/sim/lid/SimLidAngleDevice.h"

#include "UmbraKit/ports/LidAngleHid.h"

#include <memory>

namespace tavrin {

// The LidAngleHid port on the simulated lid-angle sensor. Sessions may be used from any thread.
class SimLidAngleHid final : public umbra::LidAngleHid {
public:
    explicit SimLidAngleHid(std::shared_ptr<SimLidAngleDevice> device) : device_(std::move(device)) {}

    std::unique_ptr<umbra::LidAngleHidDevice> openFirstMatching(const umbra::HidMatching& matching) override;

private:
    std::shared_ptr<SimLidAngleDevice> device_;
};

} // namespace tavrin
