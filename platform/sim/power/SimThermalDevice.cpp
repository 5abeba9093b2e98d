/*
 * Stores the thermal pressure by name in a machine document and reads it back on each query.
 * describe goes through pressure(), so it prints the state the queries see.
 */
#include "platform/sim/power/SimThermalDevice.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tavrin {

SimStatus SimThermalDevice::setPressure(ThermalPressure pressure) {
    return machine_->update(document, [pressure](QJsonObject& doc) {
        doc.insert("state", QString::fromLatin1(thermalPressureName(pressure)));
        return true;
    });
}

ThermalPressure SimThermalDevice::pressure() const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        // The return type cannot report a failed read, so an unreadable document counts as
        // nominal.
        return ThermalPressure::nominal;
    }
    return thermalPressureFromName(doc.object.value("state").toString().toStdString());
}

std::vector<std::string> SimThermalDevice::describe() const {
    return {std::string("thermal: ") + thermalPressureName(pressure())};
}

} // namespace tavrin
