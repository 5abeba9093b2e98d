#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace umbra {

// Device matching dictionary: registry key ("VendorID", "ProductID", ...) to number.
using HidMatching = std::map<std::string, std::int64_t>;

// The platform's HID return code (an IOReturn on macOS); zero is success.
using HidReturn = std::int32_t;
inline constexpr HidReturn kHidSuccess = 0;

// The HID report-type enumeration.
enum class HidReportType : std::uint8_t { input = 0, output = 1, feature = 2 };

// One open HID session: the manager that enumerated the device and the opened device. Destruction closes the device,
// then the manager.
class LidAngleHidDevice {
public:
    LidAngleHidDevice() = default;
    LidAngleHidDevice(const LidAngleHidDevice&) = delete;
    LidAngleHidDevice& operator=(const LidAngleHidDevice&) = delete;
    virtual ~LidAngleHidDevice() = default;

    // Synchronous report read into report[0..length); length is in/out (buffer size in, bytes delivered out).
    virtual HidReturn getReport(HidReportType type, std::uint32_t reportId, std::uint8_t* report,
                                std::size_t& length) = 0;
};

// Enumerates HID devices and opens one. The manager is never opened or scheduled: it only enumerates.
class LidAngleHid {
public:
    LidAngleHid() = default;
    LidAngleHid(const LidAngleHid&) = delete;
    LidAngleHid& operator=(const LidAngleHid&) = delete;
    virtual ~LidAngleHid() = default;

    // Creates a manager, sets the matching dictionary, copies the matching devices and opens the first in the set's
    // own order. Null when no device matches or the open fails.
    virtual std::unique_ptr<LidAngleHidDevice> openFirstMatching(const HidMatching& matching) = 0;
};

} // namespace umbra
