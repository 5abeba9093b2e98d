#pragma once

#include "platform/sim/SimChannelServer.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace tavrin {

// Does what a person did (act) and answers ok once the work it queued on the main thread has run, so that the next
// command sees its effects. An action that enters a nested event loop (a modal dialog) is answered from inside that
// loop instead, so that tavrin-sim is never left waiting for a dialog to close.
template <class Act> void actThenAnswer(const SimChannelServer::Respond& respond, Act&& act) {
    auto returned = std::make_shared<bool>(false);
    const QJsonObject ok{{"ok", true}};
    QTimer::singleShot(0, [respond, returned, ok] {
        if (!*returned) {
            respond(ok);
        }
    });
    std::forward<Act>(act)();
    *returned = true;
    QTimer::singleShot(0, [respond, ok] { respond(ok); });
}

} // namespace tavrin
