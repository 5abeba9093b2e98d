#pragma once

#include "UmbraKit/ports/LidAngleHid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace umbra {

// The built-in lid (hinge) angle sensor: one HID device whose feature report 1 carries the angle in whole degrees.
// Reads and reopens are serialised: the last tick of a replaced observer may overlap the first of its successor.
class LidAngleSensor {
public:
    static constexpr std::size_t reportSize = 8;
    static constexpr std::uint32_t angleReportId = 1;

    // The device matching dictionary: Apple's lid-angle sensor (HID Sensors page, orientation usage).
    static const HidMatching& matching();

    // Null when the machine has no such device or it will not open. The port must outlive the sensor.
    static std::shared_ptr<LidAngleSensor> create(LidAngleHid& hid);

    LidAngleSensor(const LidAngleSensor&) = delete;
    LidAngleSensor& operator=(const LidAngleSensor&) = delete;
    ~LidAngleSensor() = default; // the session closes the device, then the manager

    // One synchronous feature-report read: the angle in degrees, or nothing on a failed call, a report shorter than
    // 3 bytes or a zero angle.
    std::optional<std::uint16_t> read();

    // Opens a new session and, only when that worked, closes the old one and adopts it. False keeps the old session.
    bool reopen();

private:
    LidAngleSensor(LidAngleHid& hid, std::unique_ptr<LidAngleHidDevice> device);

    LidAngleHid& hid_;
    std::mutex mutex_;
    std::unique_ptr<LidAngleHidDevice> device_; // never null
};

} // namespace umbra
