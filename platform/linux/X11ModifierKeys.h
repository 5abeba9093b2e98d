#pragma once

#include "platform/linux/XcbConnection.h"

#include "UmbraKit/ports/ModifierKeys.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// The Option key of the gesture as the Alt key of an X server: the hardware state is whether an Alt key is
// physically down (the server's key bitmap), the session state whether the Alt modifier is in the core keyboard
// state. Only Option is reported; the gate reads nothing else. A broken connection reads as every key up, which
// keeps the gate closed. Thread-safe (the sampling thread asks), one round trip per call.
class X11ModifierKeys final : public umbra::ModifierKeys {
public:
    // None, with a reason, without an X display or without an Alt key in its keyboard map.
    static std::unique_ptr<X11ModifierKeys> open(const std::string& display, std::string& error);

    umbra::EventFlags flagsState(umbra::EventSourceState state) const override;

private:
    X11ModifierKeys(std::unique_ptr<XcbConnection> connection, std::vector<std::uint8_t> altKeycodes,
                    std::uint16_t altMask);

    std::unique_ptr<XcbConnection> connection_;
    std::vector<std::uint8_t> altKeycodes_;
    std::uint16_t altMask_;
};

} // namespace tavrin
