#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

// A stored default: Bool, integer or date, as the defaults database holds them for the application.
using SimDefaultsValue = std::variant<bool, std::int64_t, std::chrono::system_clock::time_point>;

// The stored values of the application's domain, or the reason they cannot be read.
struct SimDefaultsSnapshot {
    std::map<std::string, SimDefaultsValue> values;
    std::string error;

    bool ok() const { return error.empty(); }
};

// The defaults database of the simulated MacBook for the application's domain ("com.velmar.tavrin"), kept in
// "defaults.json". Entries of a type it does not know are kept untouched.
class SimDefaultsDevice {
public:
    static constexpr std::string_view domain = "com.velmar.tavrin";
    static constexpr std::string_view document = "defaults";

    explicit SimDefaultsDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    SimDefaultsSnapshot read() const;
    SimStatus write(const std::string& key, const SimDefaultsValue& value);
    SimStatus remove(const std::string& key);
    // Removes every stored value.
    SimStatus clear();

    // Keys are non-empty printable text of at most 256 bytes.
    static bool validKey(const std::string& key);
    // The defaults tool's value syntax: type is "" (inferred: true/false/yes/no, an integer, an ISO 8601 date),
    // "bool", "int" or "date". None and a reason when the text is not such a value.
    static std::optional<SimDefaultsValue> parse(const std::string& text, const std::string& type, std::string& error);
    // As the defaults tool prints it: 1 or 0, the integer, "2026-12-20 21:42:37 +0000".
    static std::string format(const SimDefaultsValue& value);

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
