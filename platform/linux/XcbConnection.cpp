/*
 * Opens an XCB connection and answers keyboard lookups from tables copied out of the server's
 * replies. Opening takes the root window of the first screen and loads the keysym and modifier
 * tables before the object is handed out. Later lookups read these tables without contacting the
 * server, so a keyboard map changed afterwards is not noticed.
 */
#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace tavrin {

std::unique_ptr<XcbConnection> XcbConnection::open(const std::string& display, std::string& error) {
    if (display.empty() && std::getenv("DISPLAY") == nullptr) {
        error = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // XCB returns a connection object even when connecting failed, and that object must still be
    // disconnected to be freed.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        error = "cannot connect to the X display " + (display.empty() ? std::string(std::getenv("DISPLAY")) : display);
        return nullptr;
    }
    // Ownership passes to the object here, so the return below closes the connection through the
    // destructor.
    std::unique_ptr<XcbConnection> opened(new XcbConnection(connection));
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0) {
        error = "the X display has no screen";
        return nullptr;
    }
    opened->root_ = screens.data->root;
    opened->loadKeyboardMap();
    return opened;
}

XcbConnection::XcbConnection(xcb_connection_t* connection) : connection_(connection) {}

XcbConnection::~XcbConnection() {
    xcb_disconnect(connection_);
}

int XcbConnection::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

bool XcbConnection::hasError() const {
    return xcb_connection_has_error(connection_) != 0;
}

// A failed reply leaves its table empty and its width at zero; the lookups then find no keycodes
// or no modifier instead of failing.
void XcbConnection::loadKeyboardMap() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    minKeycode_ = setup->min_keycode;
    // Both ends are inclusive: keycodes 8 to 255 make 248.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (mapping != nullptr) {
        keysymsPerKeycode_ = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
    }
    xcb_get_modifier_mapping_reply_t* modifiers =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (modifiers != nullptr) {
        keycodesPerModifier_ = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers);
        modifierMap_.assign(codes, codes + xcb_get_modifier_mapping_keycodes_length(modifiers));
        std::free(modifiers);
    }
}

std::vector<std::uint8_t> XcbConnection::keycodesFor(std::uint32_t keysym) const {
    std::vector<std::uint8_t> codes;
    if (keysymsPerKeycode_ == 0) {
        return codes;
    }
    const std::size_t levels = std::min<std::size_t>(keysymsPerKeycode_, 2);
    // The table is flat, one row per keycode. With a minimum keycode of 8 and 7 keysyms per row,
    // keycode 38 is row 30 and its first two levels are entries 210 and 211. The break keeps a
    // keycode from being listed twice when both levels match.
    for (std::size_t i = 0; i * keysymsPerKeycode_ < keysyms_.size(); ++i) {
        for (std::size_t level = 0; level < levels; ++level) {
            if (keysyms_[i * keysymsPerKeycode_ + level] == keysym) {
                codes.push_back(static_cast<std::uint8_t>(minKeycode_ + i));
                break;
            }
        }
    }
    return codes;
}

std::uint16_t XcbConnection::modifierMaskFor(std::uint32_t keysym) const {
    const std::vector<std::uint8_t> codes = keycodesFor(keysym);
    for (std::size_t modifier = 0; modifier < 8 && keycodesPerModifier_ > 0; ++modifier) {
        for (std::size_t k = 0; k < keycodesPerModifier_; ++k) {
            // With 4 keycodes per modifier, entry 13 belongs to modifier 3 and gives the bit 0x08,
            // which is Mod1.
            const std::uint8_t code = modifierMap_[modifier * keycodesPerModifier_ + k];
            // Zero marks an unused slot in the modifier map.
            if (code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end()) {
                return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

} // namespace tavrin
