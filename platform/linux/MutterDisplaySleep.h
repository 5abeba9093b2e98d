#pragma once

#include "Tavrin/ports/DisplaySleep.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace tavrin {

// Turns the displays off on GNOME (also under Wayland, where no X server may do it): the compositor's
// org.gnome.Mutter.DisplayConfig PowerSaveMode set to 3 (off), as GNOME's own power plugin does. Input turns them on.
class MutterDisplaySleep final : public DisplaySleep {
public:
    static constexpr const char* kService = "org.gnome.Mutter.DisplayConfig";

    explicit MutterDisplaySleep(QDBusConnection sessionBus);
    ~MutterDisplaySleep() override;

    std::string name() const override { return "display power-save mode off"; }
    DisplaySleepStart turnOff(std::function<void(const DisplaySleepEnd&)> done) override;

private:
    QDBusConnection bus_;
    // Parent of the pending calls' watchers; pending ones die with it.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace tavrin
