// The HID manager and devices (<IOKit/hid/IOHIDManager.h>, <IOKit/hid/IOHIDDevice.h>), as the IOKit HID reference
// declares them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

extern "C" {
// Finds HID devices and reads their reports: a manager is given a matching dictionary, its devices
// are copied out as a set, and a device is opened before its reports are requested.
typedef struct __IOHIDManager* IOHIDManagerRef;
typedef struct __IOHIDDevice* IOHIDDeviceRef;
enum { kIOHIDOptionsTypeNone = 0x0 };
typedef enum {
    kIOHIDReportTypeInput = 0,
    kIOHIDReportTypeOutput = 1,
    kIOHIDReportTypeFeature = 2,
} IOHIDReportType;

IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef allocator, IOOptionBits options);
void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching);
// May be null when nothing matches. The caller releases the set, and a device kept beyond that
// needs its own CFRetain.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager);
IOReturn IOHIDManagerClose(IOHIDManagerRef manager, IOOptionBits options);
IOReturn IOHIDDeviceOpen(IOHIDDeviceRef device, IOOptionBits options);
IOReturn IOHIDDeviceClose(IOHIDDeviceRef device, IOOptionBits options);
// On entry pReportLength holds the buffer's size, on return the bytes received.
IOReturn IOHIDDeviceGetReport(IOHIDDeviceRef device, IOHIDReportType reportType, CFIndex reportID, uint8_t* report,
                              CFIndex* pReportLength);
}
