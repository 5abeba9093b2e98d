#pragma once

#include "Tavrin/ports/Registration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrin {

// The power-source information of the machine, as the platform reports it: one description per source (a battery,
// a UPS, ...), each a key/value map with keys such as "Type", "Current Capacity" and "Max Capacity".
class PowerSources {
public:
    // A value of a description. Keys the platform reports with another type than expected read as mistyped.
    using Value = std::variant<bool, std::int64_t, double, std::string>;
    using Description = std::map<std::string, Value>;
    // One entry of the source list: its description, or none when the platform gives no dictionary for it.
    using Entry = std::optional<Description>;

    using Registration = tavrin::Registration;

    PowerSources() = default;
    PowerSources(const PowerSources&) = delete;
    PowerSources& operator=(const PowerSources&) = delete;
    virtual ~PowerSources() = default;

    // The sources in the platform's order; none when the information or its list cannot be had.
    virtual std::optional<std::vector<Entry>> sources() const = 0;
    // The providing power source type ("AC Power", "Battery Power", ...); none when unknown.
    virtual std::optional<std::string> providingPowerSourceType() const = 0;
    // Calls onChange on the main thread after every change of the sources. None when the platform gives no
    // notification source.
    virtual std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) = 0;
};

} // namespace tavrin
