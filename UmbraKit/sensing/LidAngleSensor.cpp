#include "UmbraKit/sensing/LidAngleSensor.h"

#include <array>

namespace umbra {

const HidMatching& LidAngleSensor::matching() {
    static const HidMatching m{
        {"VendorID", 1452},
        {"ProductID", 33028},
        {"PrimaryUsagePage", 32},
        {"PrimaryUsage", 138},
    };
    return m;
}

std::shared_ptr<LidAngleSensor> LidAngleSensor::create(LidAngleHid& hid) {
    auto device = hid.openFirstMatching(matching());
    if (!device) {
        return nullptr;
    }
    return std::shared_ptr<LidAngleSensor>(new LidAngleSensor(hid, std::move(device)));
}

LidAngleSensor::LidAngleSensor(LidAngleHid& hid, std::unique_ptr<LidAngleHidDevice> device)
    : hid_(hid), device_(std::move(device)) {}

std::optional<std::uint16_t> LidAngleSensor::read() {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, reportSize> report{};
    std::size_t length = report.size();
    const HidReturn rc = device_->getReport(HidReportType::feature, angleReportId, report.data(), length);
    if (rc != kHidSuccess || length < 3) {
        return std::nullopt;
    }
    // A device claiming more than it was given is reporting garbage; the buffer itself stays in bounds.
    if (length > report.size()) {
        return std::nullopt;
    }
    const auto angle = static_cast<std::uint16_t>(report[1] | (report[2] << 8));
    if (angle == 0) {
        return std::nullopt;
    }
    return angle;
}

bool LidAngleSensor::reopen() {
    std::lock_guard lock(mutex_);
    auto fresh = hid_.openFirstMatching(matching());
    if (!fresh) {
        return false;
    }
    device_ = std::move(fresh); // the old session closes here
    return true;
}

} // namespace umbra
