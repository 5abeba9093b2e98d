#pragma once

#include "Tavrin/ports/SystemInfo.h"

namespace tavrin::macos {

// The OS version string of NSProcessInfo, the model of sysctl "hw.model", and the user's reduce-motion setting.
class CocoaSystemInfo final : public SystemInfo {
public:
    std::string osVersionString() const override;
    std::string modelString() const override;
    bool reduceMotion() const override;
};

} // namespace tavrin::macos
