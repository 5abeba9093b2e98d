// Deployment-target macros (<Availability.h>): this build's lowest macOS is 13.0.
#pragma once

// From 10.15 on the value is major * 10000 + minor * 100 (101500); 10.6 has the older four-digit
// form.
#define __MAC_10_6 1060
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_12_0 120000
#define __MAC_13_0 130000
#define __MAC_14_0 140000
#define __MAC_OS_X_VERSION_MIN_REQUIRED __MAC_13_0
#define __MAC_OS_X_VERSION_MAX_ALLOWED __MAC_14_0
// These expand to nothing, so annotated declarations carry no availability for the compiler to
// check.
#define API_AVAILABLE(...)
#define API_UNAVAILABLE(...)
#define API_DEPRECATED(...)
#define API_DEPRECATED_WITH_REPLACEMENT(...)
