// The Carbon event manager (<Carbon/Carbon.h>, HIToolbox's CarbonEvents.h): global hot keys and their events, as
// the Carbon Event Manager reference declares them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

extern "C" {
// Global hot keys take two registrations: InstallEventHandler asks the application's event target
// for keyboard events of the hot-key-pressed kind, and RegisterEventHotKey ties a key and its
// modifiers to an EventHotKeyID. On a press the handler reads that ID back with GetEventParameter
// to learn which key it was. The references written through outRef are what the matching remove
// and unregister calls take.
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef uint32_t OptionBits;
typedef OSType EventParamName;
typedef OSType EventParamType;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

// Chosen by the caller at registration and handed back unchanged with the event, so the id must
// differ between hot keys sharing a handler.
struct EventHotKeyID {
    OSType signature;
    UInt32 id;
};
typedef struct EventHotKeyID EventHotKeyID;
struct EventTypeSpec {
    OSType eventClass;
    UInt32 eventKind;
};
typedef struct EventTypeSpec EventTypeSpec;

enum { noErr = 0 };
enum { eventParameterNotFoundErr = -9870, eventHotKeyExistsErr = -9878, eventHotKeyInvalidErr = -9879 };
enum { kEventClassKeyboard = 0x6B657962 }; // 'keyb'
enum { kEventHotKeyPressed = 5 };
enum { kEventParamDirectObject = 0x2D2D2D2D }; // '----'
enum { typeEventHotKeyID = 0x686B6964 };       // 'hkid'
// Carbon's own bits: Command is 0x0100 here but 1 << 20 in NSEventModifierFlags, so flags must be
// translated, not cast. Command with Shift is 0x0300.
enum { cmdKey = 0x0100, shiftKey = 0x0200, optionKey = 0x0800, controlKey = 0x1000 };

EventTargetRef GetApplicationEventTarget(void);
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits inOptions, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData);
}
