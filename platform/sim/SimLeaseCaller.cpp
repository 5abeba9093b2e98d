#include "platform/sim/SimLeaseCaller.h"

#include <utility>

namespace tavrin {

SimLeaseCaller::SimLeaseCaller(std::shared_ptr<SimChannelServer::HeldConnection> connection)
    : connection_(std::move(connection)) {}

SimLeaseCaller::~SimLeaseCaller() {
    connection_->setOnMessage(nullptr);
    connection_->setOnClosed(nullptr);
}

std::string SimLeaseCaller::name() const {
    return "tavrin-sim (pid " + std::to_string(connection_->peerPid()) + ")";
}

void SimLeaseCaller::watch(Events events) {
    // Either event ends the lease, which destroys this caller: each is taken out before it runs, and only once.
    auto shared = std::make_shared<Events>(std::move(events));
    connection_->setOnMessage([shared](const QJsonObject& message) {
        const QJsonValue status = message.value("finished");
        if (!status.isDouble()) {
            return; // nothing else is asked of a held lease
        }
        if (auto finished = std::exchange(shared->finished, nullptr)) {
            shared->gone = nullptr;
            finished(status.toInt());
        }
    });
    connection_->setOnClosed([shared] {
        if (auto gone = std::exchange(shared->gone, nullptr)) {
            shared->finished = nullptr;
            gone();
        }
    });
}

void SimLeaseCaller::ended(const std::string& reason) {
    connection_->send(QJsonObject{{"ended", QString::fromStdString(reason)}});
}

} // namespace tavrin
