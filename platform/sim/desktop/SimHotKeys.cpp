/*
 * Keeps this process's hot keys in a table and passes simulated presses to the installed handlers.
 * Registering adds an entry unless the combination is held here or on the device, and the returned
 * object removes that entry when destroyed. With a registrar, two topics let the channel press the
 * shortcut or ask whether it is registered.
 */
#include "platform/sim/desktop/SimHotKeys.h"

#include <QTimer>

namespace tavrin {

// Holds the table weakly, so a registration that outlives the SimHotKeys object finds it gone and
// has nothing to erase.
struct SimHotKeys::Registered final : Registration {
    Registered(std::weak_ptr<Table> table, std::uint64_t id) : table(std::move(table)), id(id) {}
    ~Registered() override {
        if (auto t = table.lock()) {
            t->erase(id);
        }
    }
    std::weak_ptr<Table> table;
    std::uint64_t id;
};

SimHotKeys::SimHotKeys(std::shared_ptr<SimMachine> machine, SimTopicRegistrar registrar)
    : device_(std::move(machine)), registrar_(std::move(registrar)) {
    if (!registrar_) {
        return;
    }
    registrar_(pressTopic, [this](const QJsonObject&, SimChannelServer::Respond respond) {
        const bool delivered = press(SimHotKeysDevice::shortcut);
        // The press handlers queue their work on the main thread; answer after it ran.
        QTimer::singleShot(0, [respond, delivered] { respond(QJsonObject{{"ok", true}, {"delivered", delivered}}); });
    });
    registrar_(stateTopic, [this](const QJsonObject&, SimChannelServer::Respond respond) {
        respond(QJsonObject{{"ok", true}, {"registered", isRegistered(SimHotKeysDevice::shortcut)}});
    });
}

SimHotKeys::~SimHotKeys() {
    if (registrar_) {
        // Both topic handlers captured this, so they are replaced with null before the object goes
        // away.
        registrar_(pressTopic, nullptr);
        registrar_(stateTopic, nullptr);
    }
}

std::unique_ptr<Registration> SimHotKeys::installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) {
    return handlers_.add(std::move(handler));
}

HotKeys::RegisterResult SimHotKeys::registerHotKey(HotKeyCombination combination, HotKeyId id) {
    std::string error;
    // A false from isTaken can mean free or unreadable; only the error text, checked next, tells
    // them apart.
    if (isRegistered(combination) || device_.isTaken(combination, error)) {
        return {kStatusTaken, nullptr};
    }
    if (!error.empty()) {
        // The machine cannot say who owns what: refuse rather than claim a combination that may be taken.
        return {kStatusUnavailable, nullptr};
    }
    // Keys count up and are not reused, so destroying an old registration cannot erase a newer
    // entry.
    const std::uint64_t key = nextId_++;
    registered_->emplace(key, std::make_pair(combination, id));
    return {kStatusOK, std::make_unique<Registered>(registered_, key)};
}

bool SimHotKeys::press(HotKeyCombination combination) {
    for (const auto& [key, entry] : *registered_) {
        if (entry.first == combination) {
            // The first match is enough, because registerHotKey refuses a combination that is
            // already in the table.
            handlers_.notify(entry.second);
            return true;
        }
    }
    return false;
}

bool SimHotKeys::isRegistered(HotKeyCombination combination) const {
    for (const auto& [key, entry] : *registered_) {
        if (entry.first == combination) {
            return true;
        }
    }
    return false;
}

} // namespace tavrin
