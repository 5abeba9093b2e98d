#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tavrin {

// One client connection to an X server over XCB, with what the keyboard back ends need of it: the root window, the
// keycodes of a keysym and the modifier bit a keysym is mapped to. XCB reports protocol errors per request and never
// ends the process, which Xlib's default error handler would. Thread-safe as XCB is; the keyboard map is read once
// at open.
class XcbConnection {
public:
    // The display named (or $DISPLAY when empty); none, with a reason, when there is no X server to talk to.
    static std::unique_ptr<XcbConnection> open(const std::string& display, std::string& error);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    // The socket the server's events arrive on.
    int fileDescriptor() const;
    // The connection broke (server gone, protocol error that closed it).
    bool hasError() const;

    // Every keycode whose first two levels produce keysym; empty when none does.
    std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    // The modifier bit (ShiftMask ... Mod5Mask) a key of keysym is mapped to; 0 when none is.
    std::uint16_t modifierMaskFor(std::uint32_t keysym) const;

private:
    explicit XcbConnection(xcb_connection_t* connection);
    void loadKeyboardMap();

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::uint8_t minKeycode_ = 0;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<std::uint32_t> keysyms_;
    // The modifier map: 8 modifiers, keycodesPerModifier_ keycodes each.
    std::uint8_t keycodesPerModifier_ = 0;
    std::vector<std::uint8_t> modifierMap_;
};

} // namespace tavrin
