#pragma once

#include "platform/sim/machine/SimMachine.h"

#include "Tavrin/ports/PowerSources.h"

#include <QJsonArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The power sources of the simulated MacBook, kept in "powersources.json": the source descriptions (JSON objects,
// any keys and value types, so that malformed descriptions can be modelled), the providing power source type, and
// whether the information can be had at all. A fresh machine has an internal battery at 100% on "AC Power".
class SimPowerSourcesDevice {
public:
    static constexpr std::string_view document = "powersources";

    explicit SimPowerSourcesDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // --- Inputs ---
    // One internal battery with raw capacities (max 0 allowed) and the matching providing source.
    SimStatus setBattery(std::int64_t currentCapacity, std::int64_t maxCapacity, bool onBattery);
    // A desktop: no sources, "AC Power".
    SimStatus setNoBattery();
    // The descriptions as given (each entry should be an object; anything else models a non-dictionary entry).
    SimStatus setSources(const QJsonArray& sources);
    // The providing power source type; none removes it.
    SimStatus setProvidingType(const std::optional<std::string>& type);
    // Whether the power-source information can be copied at all.
    SimStatus setAvailable(bool available);

    // --- Observables and the application's side ---
    // None when unavailable or when the document cannot be read.
    std::optional<std::vector<PowerSources::Entry>> sources() const;
    std::optional<std::string> providingType() const;
    // The document's text form for `tavrin-sim show`.
    std::vector<std::string> describe() const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
