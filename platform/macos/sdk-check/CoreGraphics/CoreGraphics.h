// Core Graphics (<CoreGraphics/CoreGraphics.h>): event-source modifier state, window levels and displays, as the
// Core Graphics reference declares them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

extern "C" {
// Supplies the geometry structs that AppKit renames, along with polled modifier state and display
// queries. CGEventSourceFlagsState needs no event: it returns the flags held at the moment of the
// call, to be tested against the masks with a bitwise and.
typedef double CGFloat;
struct CGPoint {
    CGFloat x;
    CGFloat y;
};
struct CGSize {
    CGFloat width;
    CGFloat height;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;

typedef uint64_t CGEventFlags;
enum {
    kCGEventFlagMaskShift = 0x00020000,
    kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000,
    kCGEventFlagMaskCommand = 0x00100000,
};
typedef int32_t CGEventSourceStateID;
enum {
    // The combined session state also reflects events posted by software; the HID system state
    // follows the hardware.
    kCGEventSourceStatePrivate = -1,
    kCGEventSourceStateCombinedSessionState = 0,
    kCGEventSourceStateHIDSystemState = 1,
};
CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID stateID);

typedef struct CGImage* CGImageRef;
void CGImageRelease(CGImageRef image);

typedef uint32_t CGDirectDisplayID;
typedef int32_t CGWindowLevel;
// The level of the window that shields a captured display; a window must sit above it to be seen
// there.
CGWindowLevel CGShieldingWindowLevel(void);
uint32_t CGDisplayIsBuiltin(CGDirectDisplayID display);
}
