#pragma once

#include "Tavrin/ports/HotKeys.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

class DbusSignalRelay;

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the way a Wayland session
// offers them: each registration opens a portal session and binds one shortcut with the combination as its
// preferred trigger; the desktop may ask the user or assign another trigger, and its presses arrive as Activated
// signals. The portal answers later, so a registration is "OK" at once while the portal offers the interface, and
// a bind the desktop refuses is logged (the shortcut then presses nothing). Destroying a registration closes its
// session, which unbinds it. Main thread.
class PortalGlobalShortcuts final : public HotKeys {
public:
    // None, with a reason, when the session bus has no portal with global shortcuts.
    static std::unique_ptr<PortalGlobalShortcuts> open(QDBusConnection bus, std::function<void(std::string_view)> log,
                                                       std::string& error);
    ~PortalGlobalShortcuts() override;

    std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) override;
    RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) override;

    // The portal's trigger text of a combination ("CTRL+ALT+LOGO+l"); empty for a key it cannot name.
    static QString preferredTrigger(HotKeyCombination combination);

private:
    struct State;
    class Binding;
    class Handler;

    PortalGlobalShortcuts(QDBusConnection bus, std::function<void(std::string_view)> log);

    std::shared_ptr<State> state_;
};

} // namespace tavrin
