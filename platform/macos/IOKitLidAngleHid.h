#pragma once

#include "UmbraKit/ports/LidAngleHid.h"

namespace tavrin::macos {

// The lid-angle sensor through the IOKit HID manager: the manager only enumerates (it is never opened or
// scheduled); the device is opened and read with synchronous feature-report requests.
class IOKitLidAngleHid final : public umbra::LidAngleHid {
public:
    std::unique_ptr<umbra::LidAngleHidDevice> openFirstMatching(const umbra::HidMatching& matching) override;
};

} // namespace tavrin::macos
