/*
 * Describes the screens Qt knows, reports changes to them, and asks the X server whether a
 * compositing manager is running. Each call looks up the application object afresh; without a
 * QGuiApplication there are no screens, no change signals, and translucency is assumed. A change
 * carries no details, so an observer has to call screens() again for the new state.
 */
#include "platform/linux/QtScreens.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tavrin {

namespace {

// Keeps the connections of one observer; disconnected with it.
class ScreenObservation final : public Registration {
public:
    // onChange must hold a function, as the signal handlers call it unchecked.
    explicit ScreenObservation(std::function<void()> onChange) : onChange_(std::move(onChange)) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app == nullptr) {
            return;
        }
        QObject::connect(app, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
            // Followed before the report, so that later geometry and DPI changes of a newly added
            // screen are heard too.
            follow(screen);
            onChange_();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &context_, [this](QScreen*) { onChange_(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &context_, [this](QScreen*) { onChange_(); });
        for (QScreen* screen : QGuiApplication::screens()) {
            follow(screen);
        }
    }

private:
    // Qt drops these connections when the QScreen is destroyed, so a removed screen needs no
    // counterpart to this.
    void follow(QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &context_, [this](const QRect&) { onChange_(); });
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, &context_, [this](qreal) { onChange_(); });
    }

    std::function<void()> onChange_;
    // Destroyed with the registration, which ends every connection made with it as context.
    QObject context_;
};

} // namespace

bool QtScreens::isPanelConnector(const QString& name) {
    // Compared as prefixes without regard to case: "eDP-1" matches, "DP-1" and "HDMI-1" do not.
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

std::vector<ScreenInfo> QtScreens::screens() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    QList<QScreen*> list = QGuiApplication::screens();
    // Moves the primary screen to the front and keeps the order of the rest: A, B, C with B as
    // primary becomes B, A, C.
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary != nullptr && list.removeOne(primary)) {
        list.prepend(primary);
    }
    std::vector<ScreenInfo> out;
    bool panelSeen = false;
    for (QScreen* screen : list) {
        const QRect g = screen->geometry();
        ScreenInfo info;
        info.frame = ScreenRect{static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                                static_cast<double>(g.height())};
        info.scale = screen->devicePixelRatio();
        // One built-in panel at most, the first named so.
        info.builtIn = !panelSeen && (list.size() == 1 || isPanelConnector(screen->name()));
        // Once set, later screens fail the test above: of eDP-1 followed by LVDS-1, just eDP-1 is
        // built in. A sole screen passes whatever its name, even HDMI-1.
        panelSeen = panelSeen || info.builtIn;
        out.push_back(info);
    }
    return out;
}

bool QtScreens::showsTranslucentWindows() const {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr || x11->connection() == nullptr) {
        // Without an X11 connection, as under Wayland, there is no selection to query.
        return true;
    }
    xcb_connection_t* connection = x11->connection();
    // A compositing manager owns this selection while it runs; for screen 0 the name is
    // _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x11->display()));
    // xcb hands out replies allocated with malloc, hence std::free. The 0 argument creates a
    // missing atom, so a null reply means a failed request and not an absent compositor.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    if (!atom) {
        return false; // unknown: a shaped window is harmless where an unshaped one could black out the screen
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

// The caller must keep the result, since destroying it ends the notifications.
std::unique_ptr<Registration> QtScreens::observeChanges(std::function<void()> onChange) {
    return std::make_unique<ScreenObservation>(std::move(onChange));
}

} // namespace tavrin
