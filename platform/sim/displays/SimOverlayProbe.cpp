#include "platform/sim/displays/SimOverlayProbe.h"

#include "Tavrin/ports/OverlayWindowProbe.h"

#include <QApplication>
#include <QJsonArray>
#include <QWidget>

namespace tavrin {

namespace {

QWidget* overlayWindow() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(OverlayWindowProbe::objectName)) {
            return w;
        }
    }
    return nullptr;
}

// Which simulated screen holds the centre of the window, or "none".
const char* screenOf(const SimDisplaysDevice& displays, const QRect& frame) {
    const double cx = frame.x() + frame.width() / 2.0;
    const double cy = frame.y() + frame.height() / 2.0;
    for (const ScreenInfo& s : displays.screens()) {
        if (cx >= s.frame.x && cx < s.frame.maxX() && cy >= s.frame.y && cy < s.frame.maxY()) {
            return s.builtIn ? "builtin" : "external";
        }
    }
    return "none";
}

QJsonObject describe(const SimDisplaysDevice& displays) {
    QJsonObject reply{{"ok", true}};
    QWidget* w = overlayWindow();
    const bool placed = w != nullptr && w->property(OverlayWindowProbe::placed).toBool();
    const bool visible = placed && w->isVisible();
    const QRect frame = placed ? w->geometry() : QRect();
    reply.insert("visible", visible);
    reply.insert("screen", visible ? screenOf(displays, frame) : "none");
    reply.insert("frame", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()});
    reply.insert("progress", w != nullptr ? w->property(OverlayWindowProbe::progress).toDouble() : 0.0);
    reply.insert("target", w != nullptr ? w->property(OverlayWindowProbe::target).toDouble() : 0.0);
    reply.insert("alpha", w != nullptr ? w->property(OverlayWindowProbe::alpha).toDouble() : 0.0);
    reply.insert("rendering", w != nullptr && w->property(OverlayWindowProbe::rendering).toBool());
    reply.insert("shaped", w != nullptr && w->property(OverlayWindowProbe::shaped).toBool());
    return reply;
}

} // namespace

void SimOverlayProbe::install(SimChannelServer& channel, SimDisplaysDevice displays) {
    channel.setHandler(
        SimDisplaysDevice::overlayTopic,
        [displays](const QJsonObject&, const SimChannelServer::Respond& respond) { respond(describe(displays)); });
}

} // namespace tavrin
