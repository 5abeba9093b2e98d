#pragma once

#include "platform/linux/XcbConnection.h"

#include "Tavrin/ports/HotKeys.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace tavrin {

// Global hot keys as passive key grabs on the X server's root window, on a connection of their own. A combination
// is grabbed once per state of NumLock and CapsLock, so the shortcut works whichever lock is on. A grab the server
// refuses because another client holds it (BadAccess) is "taken", as is one registered here already; other refusals
// are "unavailable". Presses arrive through a socket notifier on the main thread; the auto-repeat of a held
// combination is not a press. Destroying a registration ungrabs every variant.
class X11HotKeys final : public HotKeys {
public:
    // None, with a reason, without an X display. Needs a Qt application object (the notifier).
    static std::unique_ptr<X11HotKeys> open(const std::string& display, std::function<void(std::string_view)> log,
                                            std::string& error);
    ~X11HotKeys() override;

    std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) override;
    RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) override;

private:
    struct State;
    class Grab;
    class Handler;

    X11HotKeys(std::unique_ptr<XcbConnection> connection, std::function<void(std::string_view)> log);
    void readEvents();
    // Events XCB read while waiting for a reply stay in its queue; the notifier sees no new data for them.
    void drainLater();

    std::shared_ptr<State> state_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tavrin
