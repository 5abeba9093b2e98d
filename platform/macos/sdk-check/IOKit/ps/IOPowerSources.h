// Power-source information (<IOKit/ps/IOPowerSources.h>), as the IOKit power-sources reference declares it.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

extern "C" {
// Reads go through a snapshot: descriptions are borrowed from the blob, so it must outlive them.
// The blob, list and run loop source are the caller's to release.
typedef void (*IOPowerSourceCallbackType)(void* context);

CFTypeRef IOPSCopyPowerSourcesInfo(void);
CFArrayRef IOPSCopyPowerSourcesList(CFTypeRef blob);
CFDictionaryRef IOPSGetPowerSourceDescription(CFTypeRef blob, CFTypeRef ps);
CFStringRef IOPSGetProvidingPowerSourceType(CFTypeRef snapshot);
CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback, void* context);
}
