/*
 * Reads and sets whether another program holds the one modelled shortcut; in a readable document
 * any other combination counts as free.
 */
#include "platform/sim/desktop/SimHotKeysDevice.h"

namespace tavrin {

bool SimHotKeysDevice::isTaken(HotKeyCombination combination, std::string& error) const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        error = doc.error;
        return false;
    }
    // A missing "taken" reads as false.
    return combination == shortcut && doc.object.value("taken").toBool();
}

SimStatus SimHotKeysDevice::setShortcutTaken(bool taken) const {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc["taken"] = taken;
        return true;
    });
}

} // namespace tavrin
