#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/machine/SimPageField.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tavrin {

namespace {

using simpage::consume;
using simpage::field;

constexpr std::uint32_t pageMagic = 0x414C5654; // "TVLA"
constexpr std::uint32_t pageVersion = 1;
constexpr std::string_view pageName = "lidangle";
constexpr std::uint16_t freshAngle = 110;
constexpr std::size_t reportLength = 3; // report ID and the 16-bit angle
constexpr std::size_t shortReportLength = 2;

// The fixed layout of lidangle.page. Every field after the header is accessed only through std::atomic_ref.
struct LidAnglePage {
    SimPageHeader header;
    std::uint32_t present;
    std::uint32_t openFails;
    std::uint32_t devices;
    std::uint32_t angle;
    std::uint32_t secondAngle;
    std::int32_t failReads;
    std::int32_t shortReports;
    std::int32_t zeroReadings;
    std::uint32_t generation;
    std::uint32_t reserved;
    std::uint64_t opens;
    std::uint64_t reads[2];
};
constexpr std::size_t pageSize = 4096;
static_assert(sizeof(LidAnglePage) <= pageSize);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

LidAnglePage* pageOf(void* data) {
    return static_cast<LidAnglePage*>(data);
}

void initPage(void* data) {
    LidAnglePage* p = pageOf(data);
    p->present = 1;
    p->devices = 1;
    p->angle = freshAngle;
    p->secondAngle = freshAngle;
}

} // namespace

const umbra::HidMatching& SimLidAngleDevice::identity() {
    static const umbra::HidMatching id{
        {"VendorID", 1452}, {"ProductID", 33028}, {"PrimaryUsagePage", 32}, {"PrimaryUsage", 138}};
    return id;
}

std::shared_ptr<SimLidAngleDevice> SimLidAngleDevice::open(std::shared_ptr<SimMachine> machine, std::string& error) {
    auto page = machine->page(pageName, pageMagic, pageVersion, pageSize, initPage, error);
    if (!page) {
        return nullptr;
    }
    return std::shared_ptr<SimLidAngleDevice>(new SimLidAngleDevice(std::move(machine), std::move(*page)));
}

SimLidAngleDevice::SimLidAngleDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page)
    : machine_(std::move(machine)), page_(std::move(page)) {}

void SimLidAngleDevice::setAngle(std::uint16_t degrees) {
    field(pageOf(page_.data())->angle).store(degrees);
}

void SimLidAngleDevice::setSecondAngle(std::uint16_t degrees) {
    field(pageOf(page_.data())->secondAngle).store(degrees);
}

void SimLidAngleDevice::setPresent(bool present) {
    LidAnglePage* p = pageOf(page_.data());
    if (present && field(p->present).load() == 0) {
        field(p->generation).fetch_add(1); // a new attachment: old sessions stay stale
    }
    field(p->present).store(present ? 1 : 0);
}

void SimLidAngleDevice::setOpenFails(bool fails) {
    field(pageOf(page_.data())->openFails).store(fails ? 1 : 0);
}

void SimLidAngleDevice::setDeviceCount(int count) {
    field(pageOf(page_.data())->devices).store(static_cast<std::uint32_t>(std::clamp(count, 1, 2)));
}

void SimLidAngleDevice::failNextReads(int count) {
    field(pageOf(page_.data())->failReads).store(std::max(count, 0));
}

void SimLidAngleDevice::shortenNextReports(int count) {
    field(pageOf(page_.data())->shortReports).store(std::max(count, 0));
}

void SimLidAngleDevice::zeroNextReadings(int count) {
    field(pageOf(page_.data())->zeroReadings).store(std::max(count, 0));
}

void SimLidAngleDevice::reset() {
    LidAnglePage* p = pageOf(page_.data());
    if (field(p->present).load() == 0) {
        field(p->generation).fetch_add(1);
    }
    field(p->present).store(1);
    field(p->openFails).store(0);
    field(p->devices).store(1);
    field(p->angle).store(freshAngle);
    field(p->secondAngle).store(freshAngle);
    field(p->failReads).store(0);
    field(p->shortReports).store(0);
    field(p->zeroReadings).store(0);
    field(p->opens).store(0);
    field(p->reads[0]).store(0);
    field(p->reads[1]).store(0);
}

SimLidAngleDevice::State SimLidAngleDevice::state() const {
    LidAnglePage* p = pageOf(page_.data());
    State s;
    s.present = field(p->present).load() != 0;
    s.openFails = field(p->openFails).load() != 0;
    s.devices = static_cast<int>(field(p->devices).load());
    s.angle = static_cast<std::uint16_t>(field(p->angle).load());
    s.secondAngle = static_cast<std::uint16_t>(field(p->secondAngle).load());
    s.failReads = field(p->failReads).load();
    s.shortReports = field(p->shortReports).load();
    s.zeroReadings = field(p->zeroReadings).load();
    s.generation = field(p->generation).load();
    s.opens = field(p->opens).load();
    s.reads[0] = field(p->reads[0]).load();
    s.reads[1] = field(p->reads[1]).load();
    return s;
}

std::optional<SimLidAngleDevice::Session> SimLidAngleDevice::openFirstMatching(const umbra::HidMatching& matching) {
    LidAnglePage* p = pageOf(page_.data());
    // Every key asked for must match; an empty dictionary matches every device, as in IOKit.
    const auto& id = identity();
    for (const auto& [key, value] : matching) {
        const auto it = id.find(key);
        if (it == id.end() || it->second != value) {
            return std::nullopt;
        }
    }
    if (field(p->present).load() == 0 || field(p->openFails).load() != 0) {
        return std::nullopt;
    }
    field(p->opens).fetch_add(1);
    return Session{0, field(p->generation).load()};
}

std::int32_t SimLidAngleDevice::getReport(const Session& session, umbra::HidReportType type, std::uint32_t reportId,
                                          std::uint8_t* report, std::size_t& length) {
    LidAnglePage* p = pageOf(page_.data());
    const int device = std::clamp(session.device, 0, 1);
    field(p->reads[device]).fetch_add(1);
    if (field(p->present).load() == 0 || field(p->generation).load() != session.generation) {
        length = 0;
        return kIOReturnNotAttached;
    }
    if (type != umbra::HidReportType::feature) {
        length = 0;
        return kIOReturnUnsupported;
    }
    if (reportId != 1 || report == nullptr) {
        length = 0;
        return kIOReturnBadArgument;
    }
    if (consume(p->failReads)) {
        length = 0;
        return kIOReturnError;
    }
    std::uint16_t angle = static_cast<std::uint16_t>(field(device == 0 ? p->angle : p->secondAngle).load());
    std::size_t delivered = reportLength;
    if (consume(p->shortReports)) {
        delivered = shortReportLength;
    } else if (consume(p->zeroReadings)) {
        angle = 0;
    }
    const std::uint8_t bytes[reportLength] = {1, static_cast<std::uint8_t>(angle & 0xFF),
                                              static_cast<std::uint8_t>(angle >> 8)};
    delivered = std::min(delivered, length);
    std::memcpy(report, bytes, delivered);
    length = delivered;
    return kIOReturnSuccess;
}

} // namespace tavrin
