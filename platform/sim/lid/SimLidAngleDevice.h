#pragma once

#include "platform/sim/machine/SimIOReturn.h"
#include "platform/sim/machine/SimMachine.h"

#include "UmbraKit/ports/LidAngleHid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// The lid-angle HID sensor of the simulated MacBook: the hinge angle in whole degrees behind feature report 1, with
// injected read failures, short reports and zero readings, a device that vanishes and returns, a device that will
// not open, and an optional second matching device. Its state lives in the shared page "lidangle.page": the
// application's sampling thread reads it 30 times a second, which a page serves with a few atomic loads and no
// system call.
class SimLidAngleDevice : public SimIOReturn {
public:
    // The registry identity of both simulated devices: Apple's lid-angle sensor.
    static const umbra::HidMatching& identity();

    // What tavrin-sim shows.
    struct State {
        bool present = true;
        bool openFails = false;
        int devices = 1;
        std::uint16_t angle = 0;
        std::uint16_t secondAngle = 0;
        int failReads = 0;
        int shortReports = 0;
        int zeroReadings = 0;
        std::uint32_t generation = 0;
        std::uint64_t opens = 0;
        std::uint64_t reads[2] = {0, 0};
    };

    // An open session: which device, and the attachment it was opened on. A device that vanished and returned is
    // a new attachment; sessions of the old one fail until reopened.
    struct Session {
        int device = 0;
        std::uint32_t generation = 0;
    };

    // Maps the page, creating it on a fresh machine (one device, present, at 110 degrees). Null and a reason on
    // failure.
    static std::shared_ptr<SimLidAngleDevice> open(std::shared_ptr<SimMachine> machine, std::string& error);
    SimLidAngleDevice(const SimLidAngleDevice&) = delete;
    SimLidAngleDevice& operator=(const SimLidAngleDevice&) = delete;

    // --- Inputs (tavrin-sim, tests) ---
    void setAngle(std::uint16_t degrees);
    void setSecondAngle(std::uint16_t degrees);
    // Detached (false) or attached again (true, a new attachment).
    void setPresent(bool present);
    void setOpenFails(bool fails);
    // 1 or 2 matching devices; the first in the set's order is the one that answers with angle.
    void setDeviceCount(int count);
    // The next count reads fail with kIOReturnError / deliver 2 bytes / report angle 0 (0 cancels).
    void failNextReads(int count);
    void shortenNextReports(int count);
    void zeroNextReadings(int count);
    // Back to a fresh device, in place: running processes keep their mapping.
    void reset();

    // --- Observables ---
    State state() const;

    // --- The HID side, used by the back end's port ---
    // Enumerates with the matching dictionary and opens the first device in the set's order.
    std::optional<Session> openFirstMatching(const umbra::HidMatching& matching);
    // IOHIDDeviceGetReport on a session: report ID in byte 0, the angle little-endian in bytes 1-2.
    std::int32_t getReport(const Session& session, umbra::HidReportType type, std::uint32_t reportId,
                           std::uint8_t* report, std::size_t& length);

private:
    SimLidAngleDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page);

    std::shared_ptr<SimMachine> machine_;
    SimSharedPage page_;
};

} // namespace tavrin
