#include "platform/linux/IioLidAngleHid.h"

#include "platform/linux/IioLidAngle.h"

#include <atomic>
#include <cmath>

namespace tavrin {

namespace {

class IioLidAngleDevice final : public umbra::LidAngleHidDevice {
public:
    IioLidAngleDevice(IioLidAngle sensor, std::function<void(std::string_view)> log)
        : sensor_(std::move(sensor)), log_(std::move(log)) {}

    umbra::HidReturn getReport(umbra::HidReportType type, std::uint32_t reportId, std::uint8_t* report,
                               std::size_t& length) override {
        if (type != umbra::HidReportType::feature || reportId != 1 || report == nullptr) {
            length = 0;
            return IioLidAngleHid::kReadFailed;
        }
        std::string error;
        const std::optional<double> degrees = sensor_.readDegrees(error);
        if (!degrees || *degrees < 0 || *degrees > 65535) {
            if (!failing_.exchange(true) && log_) {
                log_("sensor: hinge angle read FAILED (" +
                     (degrees ? "angle " + std::to_string(*degrees) + " out of range" : error) + ")");
            }
            length = 0;
            return IioLidAngleHid::kReadFailed;
        }
        failing_ = false;
        const auto angle = static_cast<std::uint16_t>(std::lround(*degrees));
        const std::uint8_t bytes[3] = {1, static_cast<std::uint8_t>(angle & 0xff),
                                       static_cast<std::uint8_t>(angle >> 8)};
        const std::size_t delivered = std::min<std::size_t>(length, sizeof bytes);
        for (std::size_t i = 0; i < delivered; ++i) {
            report[i] = bytes[i];
        }
        length = delivered;
        return umbra::kHidSuccess;
    }

private:
    IioLidAngle sensor_;
    std::function<void(std::string_view)> log_;
    std::atomic<bool> failing_{false};
};

} // namespace

IioLidAngleHid::IioLidAngleHid(std::filesystem::path sysfsRoot, std::function<void(std::string_view)> log)
    : root_(std::move(sysfsRoot)), log_(std::move(log)) {}

std::unique_ptr<umbra::LidAngleHidDevice> IioLidAngleHid::openFirstMatching(const umbra::HidMatching&) {
    std::optional<IioLidAngle> sensor = IioLidAngle::find(root_);
    if (!sensor) {
        return nullptr;
    }
    return std::make_unique<IioLidAngleDevice>(std::move(*sensor), log_);
}

bool IioLidAngleHid::hasSensor() const {
    return IioLidAngle::find(root_).has_value();
}

} // namespace tavrin
