/*
 * Wraps the IOKit calls made on a service: finding and opening it, calling its scalar methods,
 * reading its registry properties and hearing its general-interest messages. The caller owns the
 * reference from matchingService and ends it with release, and ends the connection from open with
 * close. A value of 0 stands for no service or no connection, and close, release and retain ignore
 * it. Failures to open or to subscribe are also logged when a log is set.
 */
#include "platform/macos/IOKitRootDomain.h"

#include "platform/macos/CfValueReader.h"
#include "platform/macos/logic/IOReturnText.h"

#include <IOKit/IOKitLib.h>

namespace tavrin::macos {

namespace {

// A mach message to the user client: no allocation and no lock on our side, so a signal handler may make it.
KernReturn scalarCallFromSignalHandler(IoConnect connection, std::uint32_t selector, std::uint64_t input) {
    // input is a by-value parameter, so the one scalar sent lives on this call's own stack.
    return IOConnectCallScalarMethod(connection, selector, &input, 1, nullptr, nullptr);
}

// One registration: the notification port on the main run loop, the notification object and the handler it
// calls. Removing the notification before the port means no message arrives for a handler that is gone.
class IOKitInterestNotification final : public InterestNotification {
public:
    explicit IOKitInterestNotification(std::function<void(std::uint32_t)> handler) : handler_(std::move(handler)) {}
    // Each part is checked by itself because start may have failed after making the port but
    // before getting a notification. The run-loop source belongs to the port, so it is removed
    // before the port is destroyed.
    ~IOKitInterestNotification() override {
        if (notification_ != 0) {
            IOObjectRelease(notification_);
        }
        if (port_ != nullptr) {
            CFRunLoopRemoveSource(CFRunLoopGetMain(), IONotificationPortGetRunLoopSource(port_), kCFRunLoopDefaultMode);
            IONotificationPortDestroy(port_);
        }
    }

    // this is registered as the callback's context, so the object must keep its address from here
    // until it is destroyed.
    KernReturn start(IoService service) {
        port_ = IONotificationPortCreate(kIOMainPortDefault);
        if (port_ == nullptr) {
            return kIOReturnError;
        }
        // The port delivers through its run-loop source; placing that on the main run loop makes
        // handler_ run on the main thread.
        CFRunLoopAddSource(CFRunLoopGetMain(), IONotificationPortGetRunLoopSource(port_), kCFRunLoopDefaultMode);
        return IOServiceAddInterestNotification(port_, service, kIOGeneralInterest, &IOKitInterestNotification::message,
                                                this, &notification_);
    }

private:
    static void message(void* refcon, io_service_t, uint32_t messageType, void*) {
        static_cast<IOKitInterestNotification*>(refcon)->handler_(messageType);
    }

    std::function<void(std::uint32_t)> handler_;
    IONotificationPortRef port_ = nullptr;
    io_object_t notification_ = 0;
};

} // namespace

IoService IOKitRootDomain::matchingService(const char* className) {
    // IOServiceGetMatchingService consumes the matching dictionary.
    return IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(className));
}

KernReturn IOKitRootDomain::open(IoService service, std::uint32_t type, IoConnect& connection) {
    io_connect_t opened = 0;
    const kern_return_t result = IOServiceOpen(service, mach_task_self(), type, &opened);
    // The caller gets 0 after a failure, whatever the call left in opened, so a later close does
    // nothing.
    connection = result == KERN_SUCCESS ? opened : 0;
    if (result != KERN_SUCCESS && log_) {
        log_("macos: IOServiceOpen of the root domain FAILED: " + ioReturnText(result));
    }
    return result;
}

// inputCount counts 64-bit values, not bytes: two inputs are 2, not 16. The null output arguments
// mean that no results are fetched.
KernReturn IOKitRootDomain::callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                             std::uint32_t inputCount) {
    return IOConnectCallScalarMethod(connection, selector, input, inputCount, nullptr, nullptr);
}

void IOKitRootDomain::close(IoConnect connection) {
    if (connection != 0) {
        IOServiceClose(connection);
    }
}

void IOKitRootDomain::release(IoService service) {
    if (service != 0) {
        IOObjectRelease(service);
    }
}

// Each retain needs a release of its own: after matchingService and one retain, two are due.
void IOKitRootDomain::retain(IoService service) {
    if (service != 0) {
        IOObjectRetain(service);
    }
}

// A plain function pointer, fetched ahead of time, lets a signal handler make the call without
// touching this object.
SignalSafeScalarCall IOKitRootDomain::signalSafeScalarCall() const {
    return &scalarCallFromSignalHandler;
}

std::optional<RegistryValue> IOKitRootDomain::property(IoService service, const std::string& key) {
    const CfRef name = makeCfString(key);
    if (!name || service == 0) {
        return std::nullopt;
    }
    // The property comes back as a new reference that the CfRef releases on return, after
    // readCfValue has copied its content out. A property that does not exist gives null, and so no
    // value.
    const CfRef value(
        IORegistryEntryCreateCFProperty(service, static_cast<CFStringRef>(name.get()), kCFAllocatorDefault, 0));
    if (!value) {
        return std::nullopt;
    }
    return registryValue(readCfValue(value.get()));
}

std::unique_ptr<InterestNotification> IOKitRootDomain::addGeneralInterest(IoService service,
                                                                          std::function<void(std::uint32_t)> handler) {
    // message calls the handler without checking it, and an empty std::function would throw inside
    // IOKit's callback, so it is refused here.
    if (service == 0 || !handler) {
        return nullptr;
    }
    auto notification = std::make_unique<IOKitInterestNotification>(std::move(handler));
    const KernReturn result = notification->start(service);
    // Returning null destroys notification, whose destructor takes down whatever start had already
    // set up.
    if (result != KERN_SUCCESS) {
        if (log_) {
            log_("macos: lid messages of the root domain FAILED: " + ioReturnText(result));
        }
        return nullptr;
    }
    return notification;
}

} // namespace tavrin::macos
