/*
 * Answers whether Alt is held by asking the X server on each call. Opening resolves the Alt
 * keycodes and the Alt modifier bit once; the query then uses the keycodes for the hardware state
 * and the bit for the session state. These values do not change after construction.
 */
#include "platform/linux/X11ModifierKeys.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrin {

namespace {

constexpr std::uint32_t kKeysymAltL = 0xffe9;
constexpr std::uint32_t kKeysymAltR = 0xffea;

} // namespace

std::unique_ptr<X11ModifierKeys> X11ModifierKeys::open(const std::string& display, std::string& error) {
    std::unique_ptr<XcbConnection> connection = XcbConnection::open(display, error);
    if (!connection) {
        return nullptr;
    }
    // Left and right Alt both count, so the keycodes of either keysym go into one list.
    std::vector<std::uint8_t> codes = connection->keycodesFor(kKeysymAltL);
    for (const std::uint8_t code : connection->keycodesFor(kKeysymAltR)) {
        codes.push_back(code);
    }
    // The right Alt's modifier is a fallback for maps where the left one has none.
    std::uint16_t mask = connection->modifierMaskFor(kKeysymAltL);
    if (mask == 0) {
        mask = connection->modifierMaskFor(kKeysymAltR);
    }
    if (codes.empty() || mask == 0) {
        error = "the X keyboard map has no Alt key";
        return nullptr;
    }
    return std::unique_ptr<X11ModifierKeys>(new X11ModifierKeys(std::move(connection), std::move(codes), mask));
}

X11ModifierKeys::X11ModifierKeys(std::unique_ptr<XcbConnection> connection, std::vector<std::uint8_t> altKeycodes,
                                 std::uint16_t altMask)
    : connection_(std::move(connection)), altKeycodes_(std::move(altKeycodes)), altMask_(altMask) {}

umbra::EventFlags X11ModifierKeys::flagsState(umbra::EventSourceState state) const {
    xcb_connection_t* c = connection_->get();
    if (connection_->hasError()) {
        return 0;
    }
    bool down = false;
    if (state == umbra::EventSourceState::hidSystem) {
        xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        if (keymap == nullptr) {
            return 0;
        }
        for (const std::uint8_t code : altKeycodes_) {
            // The bitmap has one bit per keycode, eight to a byte: keycode 108 is bit 4 of byte
            // 13.
            down = down || (keymap->keys[code / 8] & (1u << (code % 8))) != 0;
        }
        std::free(keymap);
    } else {
        // The pointer query is used for its mask, which carries the current modifier bits along
        // with the buttons.
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr);
        if (pointer == nullptr) {
            return 0;
        }
        down = (pointer->mask & altMask_) != 0;
        std::free(pointer);
    }
    return down ? umbra::kEventFlagMaskAlternate : 0;
}

} // namespace tavrin
