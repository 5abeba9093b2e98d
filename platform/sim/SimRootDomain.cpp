#include "platform/sim/SimRootDomain.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace tavrin {

namespace {

constexpr const char* rootDomainClass = "IOPMrootDomain";
// The registry handle of the one service; numbers of this process only, like Mach port names.
constexpr IoService rootDomainService = 0x1b03;
constexpr KernReturn kIOReturnNoResources = static_cast<KernReturn>(0xE00002BE);

// The process-wide table the signal-safe call reads: the design's one exception to "no global mutable state",
// because a signal handler can hold nothing but the connection number. Slots are claimed with a sentinel, filled,
// then published; lookups compare the number only.
constexpr IoConnect claimedSlot = 0xFFFFFFFFu;
struct SignalSlot {
    std::atomic<IoConnect> connection{0};
    std::atomic<void*> page{nullptr};
    std::atomic<int> logFd{-1};
};
constexpr std::size_t slotCount = 16;
SignalSlot signalSlots[slotCount];
std::atomic<IoConnect> nextConnection{0x2103};

IoConnect registerConnection(const SimRootDomainDevice::SignalTarget& target) {
    for (SignalSlot& slot : signalSlots) {
        IoConnect expected = 0;
        if (slot.connection.compare_exchange_strong(expected, claimedSlot)) {
            slot.page.store(target.page);
            slot.logFd.store(target.logFd);
            IoConnect number = nextConnection.fetch_add(4);
            if (number == 0 || number == claimedSlot) {
                number = nextConnection.fetch_add(4);
            }
            slot.connection.store(number, std::memory_order_release);
            return number;
        }
    }
    return 0;
}

void unregisterConnection(IoConnect connection) {
    for (SignalSlot& slot : signalSlots) {
        if (slot.connection.load(std::memory_order_acquire) == connection) {
            slot.connection.store(claimedSlot);
            slot.page.store(nullptr);
            slot.logFd.store(-1);
            slot.connection.store(0, std::memory_order_release);
            return;
        }
    }
}

} // namespace

SimRootDomain::SimRootDomain(const SimBackEnd& backEnd, std::shared_ptr<SimRootDomainDevice> device)
    : backEnd_(backEnd), device_(std::move(device)) {}

SimRootDomain::~SimRootDomain() {
    // The table must never point at a page this object's device is about to unmap.
    for (const IoConnect c : connections_) {
        unregisterConnection(c);
        device_->closeConnection();
    }
}

IoService SimRootDomain::matchingService(const char* className) {
    if (className == nullptr || std::strcmp(className, rootDomainClass) != 0 || !device_->servicePresent()) {
        return 0;
    }
    ++serviceReferences_[rootDomainService];
    return rootDomainService;
}

KernReturn SimRootDomain::open(IoService service, std::uint32_t type, IoConnect& connection) {
    (void)type;
    connection = 0;
    if (serviceReferences_.count(service) == 0) {
        return SimRootDomainDevice::kIOReturnBadArgument;
    }
    const KernReturn result = device_->openConnection();
    if (result != SimRootDomainDevice::kIOReturnSuccess) {
        return result;
    }
    const IoConnect number = registerConnection(device_->signalTarget());
    if (number == 0) {
        device_->closeConnection();
        return kIOReturnNoResources;
    }
    connections_.insert(number);
    connection = number;
    return SimRootDomainDevice::kIOReturnSuccess;
}

KernReturn SimRootDomain::callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                           std::uint32_t inputCount) {
    if (connections_.count(connection) == 0) {
        return SimRootDomainDevice::kIOReturnNotOpen;
    }
    if (inputCount != 1 || input == nullptr) {
        return SimRootDomainDevice::kIOReturnBadArgument;
    }
    return device_->callScalarMethod(selector, input[0]);
}

void SimRootDomain::close(IoConnect connection) {
    if (connections_.erase(connection) == 0) {
        return;
    }
    unregisterConnection(connection);
    device_->closeConnection();
}

void SimRootDomain::release(IoService service) {
    const auto it = serviceReferences_.find(service);
    if (it != serviceReferences_.end() && --it->second <= 0) {
        serviceReferences_.erase(it);
    }
}

void SimRootDomain::retain(IoService service) {
    const auto it = serviceReferences_.find(service);
    if (it != serviceReferences_.end()) {
        ++it->second;
    }
}

SignalSafeScalarCall SimRootDomain::signalSafeScalarCall() const {
    return &SimRootDomain::signalSafeCall;
}

KernReturn SimRootDomain::signalSafeCall(IoConnect connection, std::uint32_t selector, std::uint64_t input) {
    if (connection == 0 || connection == claimedSlot) {
        return SimRootDomainDevice::kIOReturnNotOpen;
    }
    for (const SignalSlot& slot : signalSlots) {
        if (slot.connection.load(std::memory_order_acquire) == connection) {
            const SimRootDomainDevice::SignalTarget target{slot.page.load(), slot.logFd.load()};
            return SimRootDomainDevice::callScalarMethod(target, selector, input, true);
        }
    }
    return SimRootDomainDevice::kIOReturnNotOpen;
}

std::optional<RegistryValue> SimRootDomain::property(IoService service, const std::string& key) {
    if (serviceReferences_.count(service) == 0) {
        return std::nullopt;
    }
    const auto value = device_->property(key);
    if (!value) {
        return std::nullopt;
    }
    return registryValue(*value);
}

RegistryValue SimRootDomain::registryValue(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return static_cast<std::int64_t>(d);
        }
        return d;
    }
    if (value.isString()) {
        return value.toString().toStdString();
    }
    return RegistryOther{};
}

std::unique_ptr<InterestNotification> SimRootDomain::addGeneralInterest(IoService service,
                                                                        std::function<void(std::uint32_t)> handler) {
    // Messages come from tavrin-sim through the channel; without it nothing would ever arrive.
    if (service != rootDomainService || !backEnd_.channel) {
        return nullptr;
    }
    return backEnd_.powerEvents->addInterest(std::move(handler));
}

} // namespace tavrin
