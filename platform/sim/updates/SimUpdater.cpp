/*
 * Wraps the real update framework: calls are passed on to it, while checks are first counted in
 * the simulated machine's document. A check can also come in over the channel topic, which takes
 * the same path as a call to checkForUpdates.
 */
#include "platform/sim/updates/SimUpdater.h"

#include "platform/qt/UpdateKitUpdater.h"

#include <QDateTime>
#include <QJsonObject>

namespace tavrin {

SimUpdater::SimUpdater(std::shared_ptr<SimMachine> machine, std::unique_ptr<UpdateKitUpdater> framework,
                       SimTopicRegistrar registrar)
    : device_(std::move(machine)), framework_(std::move(framework)), registrar_(std::move(registrar)) {
    if (registrar_) {
        registrar_(checkTopic, [this](const QJsonObject&, SimChannelServer::Respond respond) {
            checkForUpdates();
            respond(QJsonObject{{"ok", true}});
        });
    }
}

SimUpdater::~SimUpdater() {
    // The handler registered in the constructor captures this, so it is replaced with a null one
    // before the object goes away.
    if (registrar_) {
        registrar_(checkTopic, nullptr);
    }
}

void SimUpdater::count(bool background) {
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    // Both fields are set in one change, so the counter and the time of the last check are written
    // together.
    device_.change([&](SimUpdatesDevice::State& s) {
        (background ? s.backgroundChecks : s.userChecks) += 1;
        s.lastCheck = now;
    });
}

void SimUpdater::start() {
    framework_->start();
}
bool SimUpdater::automaticChecks() const {
    return framework_->automaticChecks();
}
void SimUpdater::setAutomaticChecks(bool on) {
    framework_->setAutomaticChecks(on);
}
bool SimUpdater::automaticDownloads() const {
    return framework_->automaticDownloads();
}
void SimUpdater::setAutomaticDownloads(bool on) {
    framework_->setAutomaticDownloads(on);
}

bool SimUpdater::sessionInProgress() const {
    std::string error;
    const auto state = device_.state(error);
    // "busy" can add a session but not hide a real one. If the document cannot be read, the
    // framework's answer alone decides.
    return (state && state->busy) || framework_->sessionInProgress();
}

void SimUpdater::checkForUpdates() {
    count(false);
    framework_->checkForUpdates();
}

void SimUpdater::checkForUpdatesInBackground() {
    count(true);
    framework_->checkForUpdatesInBackground();
}

void SimUpdater::applicationWillTerminate() {
    framework_->applicationWillTerminate();
}

void SimUpdater::setOffersHeld(bool held) {
    framework_->setOffersHeld(held);
}

} // namespace tavrin
