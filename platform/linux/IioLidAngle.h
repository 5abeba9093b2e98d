#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// The lid (hinge) angle where the kernel exposes one through IIO: a device named "hinge" (the Intel sensor hub's
// hinge sensor) or "cros-ec-lid-angle" (Chromebooks), read as (in_angl*_raw + offset) * scale in degrees. Without
// such a device there is no angle, and the gesture is unavailable, as on a Mac without the sensor. The sysfs root
// is given so tests can point it at a fake tree.
class IioLidAngle {
public:
    // The first matching device under sysfsRoot/bus/iio/devices; none when there is none.
    static std::optional<IioLidAngle> find(const std::filesystem::path& sysfsRoot);

    // The angle now; none (with error set) when a file is missing or does not hold a number.
    std::optional<double> readDegrees(std::string& error) const;

    const std::filesystem::path& device() const { return device_; }
    const std::string& name() const { return name_; }

private:
    IioLidAngle(std::filesystem::path device, std::string name, std::string channel);

    std::filesystem::path device_;
    std::string name_;
    // "in_angl0" or "in_angl": the channel whose _raw is the hinge angle.
    std::string channel_;
};

} // namespace tavrin
