#pragma once

#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/ThermalState.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// Lets a machine that runs hot with its lid shut sleep: while armed with the lid closed, a thermal pressure that
// rises to critical disarms at once, and one that rises to serious and stays there for kSeriousHold disarms then.
// Edge-triggered like the low-battery safety: the pressure at arm is the first look, and only a rise past it counts,
// so arming a machine that is already hot does not disarm it until it has been seen cooler. With the lid open
// nothing happens (the user is at the machine), and the pressure is watched only while armed with the lid closed.
// Main thread only.
class ThermalSafety {
public:
    // What the arm controller provides. Every hook must be set.
    struct Hooks {
        std::function<bool()> isArmed;
        std::function<bool()> isLidClosed;
        // The "thermalDisarm" preference.
        std::function<bool()> safetyEnabled;
        // setArmed(false); true when the clear was confirmed.
        std::function<bool()> disarm;
        std::function<void(const std::string& line)> log;
        // Posts the "Tavrin disarmed to cool down" notification.
        std::function<void(ThermalPressure pressure)> notifyThermalDisarm;
    };

    static constexpr std::chrono::minutes kSeriousHold{5};

    // thermal and scheduler must outlive the safety.
    ThermalSafety(ThermalState& thermal, Scheduler& scheduler, Hooks hooks);
    ThermalSafety(const ThermalSafety&) = delete;
    ThermalSafety& operator=(const ThermalSafety&) = delete;
    ~ThermalSafety();

    // After a successful arm: the pressure now is the first look.
    void recordThermalBaseline();
    // After the arm state, the lid or the preference changed: starts or stops watching.
    void update();

    bool watching() const { return registration_ != nullptr; }

private:
    struct Alive {};

    void look(ThermalPressure pressure);
    void disarmFor(ThermalPressure pressure);

    ThermalState& thermal_;
    Scheduler& scheduler_;
    Hooks hooks_;
    ThermalPressure lastLook_ = ThermalPressure::nominal;
    Timer seriousTimer_;
    std::unique_ptr<ThermalState::Registration> registration_;
    // Callbacks hold this weakly, so that one arriving after the safety is gone does nothing.
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

} // namespace tavrin
