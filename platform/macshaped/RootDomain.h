#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

// Kernel return code (kern_return_t / IOReturn); 0 is success.
using KernReturn = std::int32_t;
inline constexpr KernReturn kKernSuccess = 0;

// Kernel object handle of a registry service (io_service_t); 0 is "none".
using IoService = std::uint32_t;
// Handle of a user-client connection (io_connect_t); 0 is "none".
using IoConnect = std::uint32_t;

// One scalar user-client call that is safe to make from a signal handler: no allocation, no locks, only
// async-signal-safe system calls. Returns the kernel return code.
using SignalSafeScalarCall = KernReturn (*)(IoConnect connection, std::uint32_t selector, std::uint64_t input);

// A registry property value as the CoreFoundation types map onto it; RegistryOther stands for any other type.
struct RegistryOther {
    bool operator==(const RegistryOther&) const = default;
};
using RegistryValue = std::variant<RegistryOther, bool, std::int64_t, double, std::string>;

// Keeps an interest notification registered; destroying it removes the notification and its notification port.
class InterestNotification {
public:
    InterestNotification() = default;
    InterestNotification(const InterestNotification&) = delete;
    InterestNotification& operator=(const InterestNotification&) = delete;
    virtual ~InterestNotification() = default;
};

// The power-management root domain ("IOPMrootDomain") as the registry and its user client expose it.
// All calls are made on the main thread, except the SignalSafeScalarCall, which is made from signal handlers.
class RootDomain {
public:
    RootDomain() = default;
    RootDomain(const RootDomain&) = delete;
    RootDomain& operator=(const RootDomain&) = delete;
    virtual ~RootDomain() = default;

    // IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(className)): the first matching service,
    // or 0 when there is none. The caller releases a non-zero handle with release().
    virtual IoService matchingService(const char* className) = 0;
    // IOServiceOpen(service, mach_task_self(), type, &connection). On success connection is non-zero.
    virtual KernReturn open(IoService service, std::uint32_t type, IoConnect& connection) = 0;
    // IOConnectCallScalarMethod(connection, selector, input, inputCount, nullptr, 0): no scalar outputs.
    virtual KernReturn callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                        std::uint32_t inputCount) = 0;
    // IOServiceClose.
    virtual void close(IoConnect connection) = 0;
    // IOObjectRelease.
    virtual void release(IoService service) = 0;

    // The scalar call for signal handlers (one 64-bit input, no outputs) on a connection opened through open().
    // A plain function so that it can be stored in process-wide storage next to the connection number; it must
    // stay valid for the life of the process and reach the same state as callScalarMethod().
    virtual SignalSafeScalarCall signalSafeScalarCall() const = 0;

    // IOObjectRetain: one more reference, given back with release().
    virtual void retain(IoService service) = 0;

    // Registry properties and interest messages (lid state, sleep reason). A back end without them keeps these
    // defaults: no property, no notifications.
    // IORegistryEntryCreateCFProperty(service, key): none when the property is absent.
    virtual std::optional<RegistryValue> property(IoService service, const std::string& key) {
        (void)service;
        (void)key;
        return std::nullopt;
    }
    // IONotificationPortCreate + IOServiceAddInterestNotification of "IOGeneralInterest" on service, delivered on
    // the main thread: handler receives each message's type. None when the port or the registration fails.
    virtual std::unique_ptr<InterestNotification> addGeneralInterest(IoService service,
                                                                     std::function<void(std::uint32_t)> handler) {
        (void)service;
        (void)handler;
        return nullptr;
    }
};

} // namespace tavrin
