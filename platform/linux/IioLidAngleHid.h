#pragma once

#include "UmbraKit/ports/LidAngleHid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// The lid-angle sensor port on the kernel's IIO hinge angle (IioLidAngle): the device is the one hinge sensor under
// the sysfs root, whatever the Mac's matching dictionary names, and its feature report 1 carries the angle in whole
// degrees in bytes 1-2 (little-endian), as the Mac's sensor does. A reading that fails (a missing file, a value that
// is not a number, an angle outside 0...65535) is a failed report, which the observer counts and recovers from.
// Thread-safe: each read opens the sysfs files afresh.
class IioLidAngleHid final : public umbra::LidAngleHid {
public:
    // The return of a failed read (the Mac's general error code).
    static constexpr umbra::HidReturn kReadFailed = static_cast<umbra::HidReturn>(0xe00002bc);

    // log hears one line per run of failed reads (the first of each run), not one per sample.
    explicit IioLidAngleHid(std::filesystem::path sysfsRoot, std::function<void(std::string_view)> log = {});

    std::unique_ptr<umbra::LidAngleHidDevice> openFirstMatching(const umbra::HidMatching& matching) override;

    // Whether the root holds a hinge sensor now.
    bool hasSensor() const;

private:
    std::filesystem::path root_;
    std::function<void(std::string_view)> log_;
};

} // namespace tavrin
