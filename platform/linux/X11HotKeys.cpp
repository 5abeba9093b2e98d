/*
 * Turns key combinations into server-side key grabs and hands matching presses to the installed
 * handlers. A registration translates the key code to a keysym, then to keycodes and modifier bits
 * of the server's keyboard map, and grabs those on the root window. Socket activity, or a zero
 * timer after a server round trip, leads to the event loop, which matches a press against the
 * stored grabs. Grabs and handlers live in a shared state that registrations reference weakly, so
 * a registration may be destroyed after the hot keys object.
 */
#include "platform/linux/X11HotKeys.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <vector>

namespace tavrin {

namespace {

constexpr std::uint8_t kBadAccess = 10;
constexpr std::uint32_t kKeysymNumLock = 0xff7f;
constexpr std::uint32_t kKeysymAltL = 0xffe9;
constexpr std::uint32_t kKeysymSuperL = 0xffeb;

// The platform's modifier bits of HotKeyCombination.
constexpr std::uint32_t kCommand = 0x100;
constexpr std::uint32_t kShift = 0x200;
constexpr std::uint32_t kOption = 0x800;
constexpr std::uint32_t kControl = 0x1000;

// The platform's virtual key codes of the letter and digit keys (ANSI layout) and the keysyms they produce.
std::optional<std::uint32_t> keysymOf(std::uint32_t keyCode) {
    // Key codes missing from this table give no keysym, and registration then answers unavailable
    // without asking the server.
    static const std::map<std::uint32_t, char> keys = {
        {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},
        {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {18, '1'},
        {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {25, '9'}, {26, '7'}, {28, '8'}, {29, '0'},
        {31, 'o'}, {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'},
    };
    const auto found = keys.find(keyCode);
    if (found == keys.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(found->second); // Latin-1 keysyms are the characters themselves
}

} // namespace

struct X11HotKeys::State {
    // The modifiers are kept without CapsLock or NumLock bits; the lock variants are added when
    // grabbing and ungrabbing and masked away again when a press is matched.
    struct Grabbed {
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
        HotKeyCombination combination;
        HotKeyId id;
    };

    std::unique_ptr<XcbConnection> connection;
    std::function<void(std::string_view)> log;
    // Zero when no modifier is mapped to NumLock, in which case two lock variants are enough.
    std::uint16_t numLockMask = 0;
    std::map<std::uint64_t, Grabbed> grabs;
    std::map<std::uint64_t, std::function<void(std::optional<HotKeyId>)>> handlers;
    // Grabs and handlers draw from the same counter. The maps are ordered by it, so handlers run
    // in the order they were installed.
    std::uint64_t nextId = 1;
    // The last release of a grabbed key: a press at the same server time is the auto-repeat.
    std::uint8_t releasedKey = 0;
    std::uint32_t releasedAt = 0;
    bool closed = false;
    // Reads the events XCB queued while it waited for a reply; null once the hot keys are gone.
    std::function<void()> drainLater;

    // With CapsLock at 0x02 and NumLock mapped to 0x10 the result is 0, 0x02, 0x10 and 0x12.
    // Grabbing and ungrabbing must use the same set, or some variants would stay held.
    std::vector<std::uint16_t> lockVariants() const {
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (numLockMask != 0) {
            variants.push_back(numLockMask);
            variants.push_back(static_cast<std::uint16_t>(numLockMask | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    // Releases each keycode under each lock variant. On a broken connection there is nothing to
    // release, because the server drops a client's grabs when it disconnects.
    void ungrab(const Grabbed& grab) {
        if (connection->hasError()) {
            return;
        }
        for (const std::uint8_t code : grab.keycodes) {
            for (const std::uint16_t lock : lockVariants()) {
                xcb_ungrab_key(connection->get(), code, connection->root(),
                               static_cast<std::uint16_t>(grab.modifiers | lock));
            }
        }
        // A round trip: once this returns the keys are free for any other client.
        std::free(xcb_get_input_focus_reply(connection->get(), xcb_get_input_focus(connection->get()), nullptr));
        // The reply awaited above may have pulled key events into XCB's queue, where the socket
        // notifier would not see them.
        if (drainLater) {
            drainLater();
        }
    }
};

class X11HotKeys::Grab final : public Registration {
public:
    Grab(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    // The weak pointer fails once the state is gone. The lookup also covers a state that outlives
    // its owner for a moment, since the owner's destructor has already emptied the grabs.
    ~Grab() override {
        if (const auto state = state_.lock()) {
            const auto found = state->grabs.find(id_);
            if (found != state->grabs.end()) {
                state->ungrab(found->second);
                state->grabs.erase(found);
            }
        }
    }

private:
    std::weak_ptr<State> state_;
    std::uint64_t id_;
};

class X11HotKeys::Handler final : public Registration {
public:
    Handler(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    ~Handler() override {
        if (const auto state = state_.lock()) {
            state->handlers.erase(id_);
        }
    }

private:
    std::weak_ptr<State> state_;
    std::uint64_t id_;
};

std::unique_ptr<X11HotKeys> X11HotKeys::open(const std::string& display, std::function<void(std::string_view)> log,
                                             std::string& error) {
    std::unique_ptr<XcbConnection> connection = XcbConnection::open(display, error);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11HotKeys>(new X11HotKeys(std::move(connection), std::move(log)));
}

// The notifier is declared after the state, so it is destroyed first and stops watching the
// descriptor before the connection can close it.
X11HotKeys::X11HotKeys(std::unique_ptr<XcbConnection> connection, std::function<void(std::string_view)> log)
    : state_(std::make_shared<State>()) {
    state_->connection = std::move(connection);
    state_->log = std::move(log);
    state_->numLockMask = state_->connection->modifierMaskFor(kKeysymNumLock);
    notifier_ = std::make_unique<QSocketNotifier>(state_->connection->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    state_->drainLater = [this] { drainLater(); };
}

X11HotKeys::~X11HotKeys() {
    // Cleared first so that the ungrabs below queue no further reads on an object being destroyed,
    // and so that a state still held elsewhere keeps no call into it.
    state_->drainLater = nullptr;
    for (const auto& [id, grab] : state_->grabs) {
        state_->ungrab(grab);
    }
    state_->grabs.clear();
}

// The handler stays installed as long as the returned registration lives; dropping the result at
// once removes it again.
std::unique_ptr<Registration> X11HotKeys::installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) {
    const std::uint64_t id = state_->nextId++;
    state_->handlers.emplace(id, std::move(handler));
    return std::make_unique<Handler>(state_, id);
}

HotKeys::RegisterResult X11HotKeys::registerHotKey(HotKeyCombination combination, HotKeyId id) {
    State& state = *state_;
    // Duplicates have to be caught here: the X server lets a client repeat its own grab, so it
    // would report no conflict.
    for (const auto& [key, grab] : state.grabs) {
        if (grab.combination == combination) {
            return {kStatusTaken, nullptr};
        }
    }
    XcbConnection& connection = *state.connection;
    const std::optional<std::uint32_t> keysym = keysymOf(combination.keyCode);
    if (state.closed || connection.hasError() || !keysym) {
        return {kStatusUnavailable, nullptr};
    }
    State::Grabbed grab{connection.keycodesFor(*keysym), 0, combination, id};
    // Control and Shift have fixed bits in the X protocol, while Alt and Super sit on whichever
    // modifier the server's keyboard map assigns to them.
    const std::array<std::pair<std::uint32_t, std::uint16_t>, 4> modifiers{{
        {kControl, XCB_MOD_MASK_CONTROL},
        {kShift, XCB_MOD_MASK_SHIFT},
        {kOption, connection.modifierMaskFor(kKeysymAltL)},
        {kCommand, connection.modifierMaskFor(kKeysymSuperL)},
    }};
    for (const auto& [platformBit, xMask] : modifiers) {
        if ((combination.modifiers & platformBit) == 0) {
            continue;
        }
        if (xMask == 0) {
            return {kStatusUnavailable, nullptr}; // the keyboard map has no such modifier
        }
        grab.modifiers = static_cast<std::uint16_t>(grab.modifiers | xMask);
    }
    if (grab.keycodes.empty()) {
        return {kStatusUnavailable, nullptr};
    }

    // The requests are all sent before the first check, so their answers travel together instead
    // of costing one round trip per variant. One keycode with NumLock mapped makes four requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint8_t code : grab.keycodes) {
        for (const std::uint16_t lock : state.lockVariants()) {
            cookies.push_back(xcb_grab_key_checked(connection.get(), 0, connection.root(),
                                                   static_cast<std::uint16_t>(grab.modifiers | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    int status = kStatusOK;
    // Checking continues after a failure so that each error is collected and freed. Taken outranks
    // unavailable in either order: unavailable followed by taken ends as taken, and so does the
    // reverse.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* failure = xcb_request_check(connection.get(), cookie)) {
            const int code = failure->error_code == kBadAccess ? kStatusTaken : kStatusUnavailable;
            status = status == kStatusOK || code == kStatusTaken ? code : status;
            std::free(failure);
        }
    }
    drainLater();
    if (status != kStatusOK) {
        // A partial grab would hold some lock states against the other client: give back what was taken.
        state.ungrab(grab);
        return {status, nullptr};
    }
    // From here the grab belongs to the state, and the returned registration holds just its key.
    const std::uint64_t key = state.nextId++;
    state.grabs.emplace(key, std::move(grab));
    return {kStatusOK, std::make_unique<Grab>(state_, key)};
}

// The zero timer defers the read to the event loop, so handlers never run inside a registration or
// an ungrab. With the notifier as context, a pending read is dropped when the notifier is
// destroyed.
void X11HotKeys::drainLater() {
    QTimer::singleShot(0, notifier_.get(), [this] { readEvents(); });
}

void X11HotKeys::readEvents() {
    // Handlers may register or drop handlers: each press is delivered from a copy, and the state kept alive.
    const std::shared_ptr<State> state = state_;
    xcb_connection_t* c = state->connection->get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The top bit marks events sent by another client and is not part of the type.
        const std::uint8_t type = event->response_type & 0x7f;
        std::optional<HotKeyId> pressed;
        if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            state->releasedKey = release->detail;
            state->releasedAt = release->time;
        } else if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // Auto-repeat arrives as a release and a press with one timestamp: a release of
            // keycode 38 at 5000 followed by its press at 5000 is a repeat, while a press at 5080
            // counts as new.
            const bool repeat = press->detail == state->releasedKey && press->time == state->releasedAt;
            // The low byte holds the modifiers and the bits above it the pointer buttons. Control
            // and Shift with CapsLock on arrive as 0x07; removing the lock bit 0x02 leaves 0x05,
            // the value stored with the grab.
            const auto modifiers =
                static_cast<std::uint16_t>(press->state & 0xff & ~(state->numLockMask | XCB_MOD_MASK_LOCK));
            for (const auto& [key, grab] : state->grabs) {
                if (!repeat && grab.modifiers == modifiers &&
                    std::find(grab.keycodes.begin(), grab.keycodes.end(), press->detail) != grab.keycodes.end()) {
                    pressed = grab.id;
                }
            }
        }
        std::free(event);
        if (pressed) {
            // The copy keeps the iteration valid when a handler changes the map. A handler removed
            // by an earlier one during this round is still called for this press.
            std::vector<std::function<void(std::optional<HotKeyId>)>> handlers;
            for (const auto& [key, handler] : state->handlers) {
                handlers.push_back(handler);
            }
            for (const auto& handler : handlers) {
                handler(pressed);
            }
        }
    }
    // A closed socket stays readable, so the notifier is switched off to keep it from firing
    // endlessly. The flag limits the log to one line, although a queued read may come through here
    // again, and makes later registrations answer unavailable.
    if (state->connection->hasError() && !state->closed) {
        state->closed = true;
        notifier_->setEnabled(false);
        if (state->log) {
            state->log("hotkey: the X connection closed; shortcut arming inactive");
        }
    }
}

} // namespace tavrin
