#include "platform/sim/desktop/SimSystemDevice.h"

#include "platform/sim/machine/SimStateDocument.h"

#include <QJsonObject>

namespace tavrin {

namespace {

SimSystemDevice::State decode(const QJsonObject& o) {
    SimSystemDevice::State s;
    if (o.value("osVersion").isString()) {
        s.osVersion = o.value("osVersion").toString().toStdString();
    }
    if (o.value("model").isString()) {
        s.model = o.value("model").toString().toStdString();
    }
    s.reduceMotion = o.value("reduceMotion").toBool(false);
    const int status = o.value("loginItemStatus").toInt(0);
    s.loginItemStatus = status >= 0 && status <= 3 ? status : 0;
    s.loginNeedsApproval = o.value("loginNeedsApproval").toBool(false);
    s.loginFailures = std::max(0, o.value("loginFailures").toInt(0));
    return s;
}

QJsonObject encode(const SimSystemDevice::State& s) {
    return QJsonObject{{"osVersion", QString::fromStdString(s.osVersion)},
                       {"model", QString::fromStdString(s.model)},
                       {"reduceMotion", s.reduceMotion},
                       {"loginItemStatus", s.loginItemStatus},
                       {"loginNeedsApproval", s.loginNeedsApproval},
                       {"loginFailures", s.loginFailures}};
}

} // namespace

std::optional<SimSystemDevice::State> SimSystemDevice::state(std::string& error) const {
    return SimStateDocument<State>::read(*machine_, document, decode, error);
}

SimSystemDevice::State SimSystemDevice::stateOrFresh() const {
    std::string error;
    return state(error).value_or(State{});
}

SimStatus SimSystemDevice::change(const std::function<void(State&)>& fn) const {
    return SimStateDocument<State>::change(*machine_, document, decode, encode, fn);
}

} // namespace tavrin
