#include "Tavrin/power/ThermalSafety.h"

namespace tavrin {

ThermalSafety::ThermalSafety(ThermalState& thermal, Scheduler& scheduler, Hooks hooks)
    : thermal_(thermal), scheduler_(scheduler), hooks_(std::move(hooks)) {}

ThermalSafety::~ThermalSafety() {
    registration_.reset();
    seriousTimer_.reset();
}

void ThermalSafety::recordThermalBaseline() {
    seriousTimer_.reset();
    lastLook_ = thermal_.current();
    update();
}

void ThermalSafety::update() {
    const bool watch = hooks_.isArmed() && hooks_.isLidClosed() && hooks_.safetyEnabled();
    if (!watch) {
        registration_.reset();
        seriousTimer_.reset();
        return;
    }
    if (registration_) {
        return;
    }
    registration_ = thermal_.observeChanges([weak = std::weak_ptr<Alive>(alive_), this](ThermalPressure pressure) {
        if (weak.lock()) {
            look(pressure);
        }
    });
    // The lid has just closed (or the machine was just armed with it closed): look at once.
    look(thermal_.current());
}

void ThermalSafety::look(ThermalPressure pressure) {
    const ThermalPressure previous = lastLook_;
    lastLook_ = pressure;
    if (!registration_) {
        return; // not watching: the look only moves the baseline
    }
    switch (pressure) {
    case ThermalPressure::critical:
        if (previous != ThermalPressure::critical) {
            disarmFor(pressure);
        }
        return;
    case ThermalPressure::serious:
        if (previous < ThermalPressure::serious && !seriousTimer_.active()) {
            seriousTimer_ =
                Timer(scheduler_, scheduler_.after(kSeriousHold, [weak = std::weak_ptr<Alive>(alive_), this] {
                    if (!weak.lock()) {
                        return;
                    }
                    seriousTimer_.release();
                    if (registration_ && lastLook_ == ThermalPressure::serious) {
                        disarmFor(ThermalPressure::serious);
                    }
                }));
        }
        return;
    case ThermalPressure::nominal:
    case ThermalPressure::fair:
        seriousTimer_.reset(); // leaving serious starts the hold afresh
        return;
    }
}

void ThermalSafety::disarmFor(ThermalPressure pressure) {
    seriousTimer_.reset();
    // The preference is read at the moment of deciding, so switching it off while a hold runs stops the disarm.
    if (!hooks_.safetyEnabled() || !hooks_.isArmed() || !hooks_.isLidClosed()) {
        return;
    }
    hooks_.log(std::string("thermal: ") + thermalPressureName(pressure) + " with the lid closed; disarming");
    if (hooks_.disarm()) {
        hooks_.notifyThermalDisarm(pressure);
    }
    update();
}

} // namespace tavrin
