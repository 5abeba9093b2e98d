#include "platform/sim/lid/SimLidAngleHid.h"

namespace tavrin {

namespace {

// One open session; closing it (destruction) has nothing to release on the simulated device.
class SimLidAngleSession final : public umbra::LidAngleHidDevice {
public:
    SimLidAngleSession(std::shared_ptr<SimLidAngleDevice> device, SimLidAngleDevice::Session session)
        : device_(std::move(device)), session_(session) {}

    umbra::HidReturn getReport(umbra::HidReportType type, std::uint32_t reportId, std::uint8_t* report,
                               std::size_t& length) override {
        return device_->getReport(session_, type, reportId, report, length);
    }

private:
    std::shared_ptr<SimLidAngleDevice> device_;
    SimLidAngleDevice::Session session_;
};

} // namespace

std::unique_ptr<umbra::LidAngleHidDevice> SimLidAngleHid::openFirstMatching(const umbra::HidMatching& matching) {
    const auto session = device_->openFirstMatching(matching);
    if (!session) {
        return nullptr;
    }
    return std::make_unique<SimLidAngleSession>(device_, *session);
}

} // namespace tavrin
