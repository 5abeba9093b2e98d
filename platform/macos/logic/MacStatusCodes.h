#pragma once

#include "Tavrin/ports/HotKeys.h"
#include "Tavrin/ports/LoginItems.h"
#include "Tavrin/ports/ThermalState.h"
#include "UmbraKit/ports/ModifierKeys.h"

#include <cstdint>
#include <optional>

namespace tavrin::macos {

// RegisterEventHotKey's OSStatus as the hot-key port's status: noErr is OK, eventHotKeyExistsErr (-9878) is
// "taken"; any other error is passed through as it came, never as OK.
int hotKeyStatus(std::int32_t osStatus);

// The pressed key of a hot-key event: GetEventParameter's status and the EventHotKeyID it read. None when the
// parameter could not be read.
std::optional<HotKeyId> pressedHotKey(std::int32_t osStatus, std::uint32_t signature, std::uint32_t id);

// The Carbon modifier mask of a combination (cmdKey 0x100, shiftKey 0x200, optionKey 0x800, controlKey 0x1000):
// the port uses those bits already, so other bits are dropped rather than handed to the event manager.
std::uint32_t carbonModifiers(HotKeyCombination combination);

// SMAppService.status (SMAppServiceStatus): 0 not registered, 1 enabled, 2 requires approval, 3 not found. A value
// the system may add later reads as not found, which the panes show as needing attention.
LoginItems::Status loginItemStatus(long status);

// NSProcessInfo.thermalState (NSProcessInfoThermalState 0 nominal … 3 critical); an unknown value reads as nominal,
// as the port asks.
ThermalPressure thermalPressure(long state);

// CGEventSourceStateID: kCGEventSourceStateCombinedSessionState 0, kCGEventSourceStateHIDSystemState 1.
std::int32_t eventSourceStateId(umbra::EventSourceState state);

} // namespace tavrin::macos
