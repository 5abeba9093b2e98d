#pragma once

#include "platform/linux/ThermalZoneEvents.h"

#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/ThermalState.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// The thermal pressure of a Linux machine, from the kernel's thermal zones under root (normally
// /sys/class/thermal; tests point it at a fake tree). Each zone_N's "temp" is compared with its own trip points
// ("trip_point_K_type" and "trip_point_K_temp", millidegrees Celsius): at or above a critical trip it is critical;
// at or above a passive or hot trip (or, without one, 10 degrees below the critical trip) serious; within 10 degrees
// below that fair; otherwise nominal. The machine's pressure is its hottest zone's. A zone without such trip points,
// or with values that are not numbers, is ignored with one log line.
//
// Changes are found, only while someone observes them, from the kernel's notices (events; the zones are read again
// at each) and a poll every kPollInterval where those cannot see a change: without notices, or as
// ThermalZonesReading says. A fair level reached on the way up is seen at the next notice rather than at once
// (nothing here acts on fair alone). Main thread only.
class SysfsThermalState final : public ThermalState {
public:
    using Log = std::function<void(const std::string& line)>;

    static constexpr const char* kDefaultRoot = "/sys/class/thermal";
    static constexpr std::chrono::seconds kPollInterval{30};

    // scheduler must outlive this object and every registration it hands out. Without events every change is polled
    // for.
    SysfsThermalState(std::filesystem::path root, Scheduler& scheduler, Log log,
                      std::unique_ptr<ThermalZoneEvents> events = nullptr);
    ~SysfsThermalState() override;

    ThermalPressure current() override;
    std::unique_ptr<Registration> observeChanges(std::function<void(ThermalPressure)> onChange) override;

private:
    struct Shared;
    class Observation;
    std::shared_ptr<Shared> shared_;
};

} // namespace tavrin
