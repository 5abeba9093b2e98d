/*
 * Reads and changes the two menu-bar settings, each setter touching only its own key so that the
 * other setting survives.
 */
#include "platform/sim/desktop/SimMenuBarDevice.h"

namespace tavrin {

SimMenuBarDevice::State SimMenuBarDevice::state() const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        return {false, false, doc.error};
    }
    // Only the exact text "dark" counts as dark; missing keys read as light and visible.
    return {doc.object.value("appearance").toString() == "dark", doc.object.value("hidden").toBool(), {}};
}

SimStatus SimMenuBarDevice::setDark(bool dark) const {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc["appearance"] = dark ? "dark" : "light";
        return true;
    });
}

SimStatus SimMenuBarDevice::setHidden(bool hidden) const {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc["hidden"] = hidden;
        return true;
    });
}

} // namespace tavrin
