/*
 * Reads the current modifier flags with a single Core Graphics call, after eventSourceStateId has
 * mapped the port's state.
 */
#include "platform/macos/CGModifierKeys.h"

#include "platform/macos/logic/MacStatusCodes.h"

#include <CoreGraphics/CoreGraphics.h>

namespace tavrin::macos {

umbra::EventFlags CGModifierKeys::flagsState(umbra::EventSourceState state) const {
    return CGEventSourceFlagsState(static_cast<CGEventSourceStateID>(eventSourceStateId(state)));
}

} // namespace tavrin::macos
