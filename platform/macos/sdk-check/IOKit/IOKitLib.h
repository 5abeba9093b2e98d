// IOKit's user-space library (<IOKit/IOKitLib.h>): registry lookup, user clients, properties and interest
// notifications, as the IOKit reference declares them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOReturn.h>
#include <mach/mach.h>

extern "C" {
// Two paths start from a service found by matching. Calling a driver goes through IOServiceOpen,
// IOConnectCallScalarMethod and IOServiceClose; listening goes through a notification port whose
// run loop source must be added to a run loop before callbacks arrive. The handle types are all
// the same Mach port type, so the compiler won't catch a service passed as a connection.
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_iterator_t;
typedef uint32_t IOOptionBits;
typedef char io_name_t[128];
typedef struct IONotificationPort* IONotificationPortRef;
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, uint32_t messageType,
                                          void* messageArgument);

extern const mach_port_t kIOMainPortDefault;
#define kIOGeneralInterest "IOGeneralInterest"

CFMutableDictionaryRef IOServiceMatching(const char* name);
// Consumes the reference to the matching dictionary, so the caller must not release it. Returns 0
// when nothing matches; otherwise the service needs IOObjectRelease.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, CFDictionaryRef matching);
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
kern_return_t IOServiceClose(io_connect_t connect);
// The outputCnt value goes both ways: room in output on entry, number of values written on return.
kern_return_t IOConnectCallScalarMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt);
kern_return_t IOObjectRelease(io_object_t object);
kern_return_t IOObjectRetain(io_object_t object);
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);

IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);
// The callback stays registered until the object written to notification is released.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);
}
