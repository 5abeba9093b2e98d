/*
 * Finds a HID device by its numeric properties and keeps it open for report reads.
 * openFirstMatching turns the wanted properties into a CoreFoundation dictionary, has a manager
 * list the devices that fit, opens one and moves both into a device object that closes them when
 * destroyed. Until that object exists the manager is a raw reference, so a failure after its
 * creation must close and release it by hand.
 */
#include "platform/macos/IOKitLidAngleHid.h"

#include "platform/macos/CfValueReader.h"

#include <IOKit/hid/IOHIDManager.h>

#include <algorithm>
#include <vector>

namespace tavrin::macos {

namespace {

// The opened device and the manager that found it; the device is closed first, then the manager, both with no
// options.
class IOKitLidAngleHidDevice final : public umbra::LidAngleHidDevice {
public:
    // Takes over the caller's reference to manager but adds its own to device, which is otherwise
    // held only through the set of found devices.
    IOKitLidAngleHidDevice(IOHIDManagerRef manager, IOHIDDeviceRef device) : manager_(manager), device_(device) {
        CFRetain(device_);
    }
    ~IOKitLidAngleHidDevice() override {
        IOHIDDeviceClose(device_, kIOHIDOptionsTypeNone);
        CFRelease(device_);
        IOHIDManagerClose(manager_, kIOHIDOptionsTypeNone);
        CFRelease(manager_);
    }

    umbra::HidReturn getReport(umbra::HidReportType type, std::uint32_t reportId, std::uint8_t* report,
                               std::size_t& length) override {
        // length is the buffer size going in and the byte count coming out. With an 8-byte buffer,
        // a reported 3 gives 3, 12 gives 8 and -1 gives 0. It is set on failure too, so the result
        // code decides whether the bytes mean anything.
        CFIndex inOut = static_cast<CFIndex>(length);
        const IOReturn result = IOHIDDeviceGetReport(device_, static_cast<IOHIDReportType>(type),
                                                     static_cast<CFIndex>(reportId), report, &inOut);
        // A length outside the buffer is never handed on.
        length = inOut < 0 ? 0 : std::min(length, static_cast<std::size_t>(inOut));
        return result;
    }

private:
    IOHIDManagerRef manager_;
    IOHIDDeviceRef device_;
};

CfRef matchingDictionary(const umbra::HidMatching& matching) {
    CFMutableDictionaryRef dictionary =
        CFDictionaryCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(matching.size()),
                                  &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Owned from here on, so the early returns below release the half-filled dictionary.
    CfRef owned(dictionary);
    if (dictionary == nullptr) {
        return owned;
    }
    for (const auto& [key, value] : matching) {
        const CfRef name = makeCfString(key);
        const long long number = value;
        const CfRef boxed(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &number));
        // One criterion that cannot be built fails the whole dictionary, since leaving it out
        // would match more devices than were asked for.
        if (!name || !boxed) {
            return CfRef();
        }
        // The dictionary's type callbacks retain key and value, so name and boxed may drop their
        // references at the end of each round.
        CFDictionarySetValue(dictionary, name.get(), boxed.get());
    }
    return owned;
}

} // namespace

std::unique_ptr<umbra::LidAngleHidDevice> IOKitLidAngleHid::openFirstMatching(const umbra::HidMatching& matching) {
    const CfRef dictionary = matchingDictionary(matching);
    if (!dictionary) {
        return nullptr;
    }
    IOHIDManagerRef manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    if (manager == nullptr) {
        return nullptr;
    }
    IOHIDManagerSetDeviceMatching(manager, static_cast<CFDictionaryRef>(dictionary.get()));
    const CfRef devices(IOHIDManagerCopyDevices(manager));
    IOHIDDeviceRef device = nullptr;
    if (devices && CFGetTypeID(devices.get()) == CFSetGetTypeID()) {
        const auto set = static_cast<CFSetRef>(devices.get());
        const CFIndex count = CFSetGetCount(set);
        if (count > 0) {
            // CFSetGetValues fills one slot per member with no bounds check, hence the exact size.
            // A set has no order, so with several matches it is not fixed which one comes first.
            std::vector<const void*> values(static_cast<std::size_t>(count));
            CFSetGetValues(set, values.data());
            device = static_cast<IOHIDDeviceRef>(const_cast<void*>(values.front()));
        }
    }
    // Only the chosen device is tried: if it does not open, the other matches are not attempted.
    if (device == nullptr || IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone) != kIOReturnSuccess) {
        IOHIDManagerClose(manager, kIOHIDOptionsTypeNone);
        CFRelease(manager);
        return nullptr;
    }
    // The device object outlives the set that named it: the session retains it.
    return std::make_unique<IOKitLidAngleHidDevice>(manager, device);
}

} // namespace tavrin::macos
