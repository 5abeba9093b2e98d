#include "platform/linux/UPowerPowerSources.h"

#include "platform/linux/DbusProperty.h"
#include "platform/linux/ReconnectingBus.h"

#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cmath>

namespace tavrin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");

// UPower's device types and states.
constexpr uint kTypeBattery = 2;
constexpr uint kStateCharging = 1;
constexpr uint kStateFullyCharged = 4;

class UPowerRegistration final : public Registration {
public:
    std::unique_ptr<Registration> device;
    std::unique_ptr<Registration> daemon;
    // Made again on every connection of the bus.
    std::unique_ptr<Registration> reconnect;
    std::unique_ptr<QDBusServiceWatcher> watcher;
};

} // namespace

std::optional<PowerSources::Description> UPowerPowerSources::describe(const QVariantMap& properties) {
    // Some services wrap a value in a second variant; read through it.
    QVariantMap device;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        QVariant value = it.value();
        while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
        }
        device.insert(it.key(), value);
    }
    bool typeOk = false;
    bool stateOk = false;
    bool percentOk = false;
    const uint type = device.value("Type").toUInt(&typeOk);
    const uint state = device.value("State").toUInt(&stateOk);
    const double percent = device.value("Percentage").toDouble(&percentOk);
    if (!typeOk || type != kTypeBattery || !device.value("IsPresent").toBool() || !percentOk ||
        !std::isfinite(percent)) {
        return std::nullopt;
    }
    Description description;
    description["Type"] = std::string("InternalBattery");
    description["Current Capacity"] = static_cast<std::int64_t>(std::llround(std::clamp(percent, 0.0, 100.0)));
    description["Max Capacity"] = std::int64_t{100};
    description["Is Present"] = true;
    if (stateOk) {
        description["Is Charging"] = state == kStateCharging;
        description["Is Charged"] = state == kStateFullyCharged;
    }
    return description;
}

std::optional<std::vector<PowerSources::Entry>> UPowerPowerSources::sources() const {
    const auto device = readDbusProperties(bus_->connection(), kService, kDisplayDevice, kDeviceInterface);
    if (!device) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    if (auto description = describe(*device)) {
        entries.emplace_back(std::move(description));
    }
    return entries;
}

std::optional<std::string> UPowerPowerSources::providingPowerSourceType() const {
    const auto onBattery = readDbusProperty(bus_->connection(), kService, kPath, kService, QStringLiteral("OnBattery"));
    if (!onBattery || onBattery->typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return std::string(onBattery->toBool() ? "Battery Power" : "AC Power");
}

std::unique_ptr<Registration> UPowerPowerSources::observeChanges(std::function<void()> onChange) {
    if (!bus_->isConnected()) {
        return nullptr;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    auto registration = std::make_unique<UPowerRegistration>();
    registration->device = bus_->subscribePropertiesChanged(
        kService, kDisplayDevice, [shared](const QString&, const QVariantMap&, const QStringList&) { (*shared)(); });
    registration->daemon = bus_->subscribePropertiesChanged(
        kService, kPath, [shared](const QString&, const QVariantMap& changed, const QStringList& invalidated) {
            if (changed.contains("OnBattery") || invalidated.contains("OnBattery")) {
                (*shared)();
            }
        });
    UPowerRegistration* raw = registration.get();
    const auto watch = [this, raw, shared] {
        raw->watcher = std::make_unique<QDBusServiceWatcher>(kService, bus_->connection(),
                                                             QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(raw->watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, raw->watcher.get(),
                         [shared] { (*shared)(); });
    };
    watch();
    // The charge may have moved while the bus was away.
    registration->reconnect = bus_->observe([raw, watch, shared](bool connected) {
        if (connected) {
            watch();
            (*shared)();
        } else if (raw->watcher) {
            raw->watcher.release()->deleteLater();
        }
    });
    return registration;
}

} // namespace tavrin
