#include "platform/linux/SysfsThermalState.h"

#include "core/FileIO.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace tavrin {

namespace {

// sysfs attributes are one short line.
constexpr std::size_t maxAttributeBytes = 4096;
// Between the stages, in millidegrees.
constexpr long long marginMilli = 10'000;

enum class Number { missing, invalid, ok };

// A whole number of millidegrees, with the trailing line break sysfs writes.
Number readNumber(const std::filesystem::path& file, long long& value) {
    const std::optional<std::string> text = FileIO::readRegularFile(file, maxAttributeBytes);
    if (!text) {
        return Number::missing;
    }
    std::string_view digits = *text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) {
        digits.remove_suffix(1);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? Number::ok
                                                                                           : Number::invalid;
}

std::string readWord(const std::filesystem::path& file) {
    std::string text = FileIO::readRegularFile(file, maxAttributeBytes).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

struct ZoneReading {
    std::optional<ThermalPressure> pressure; // none: the zone is ignored
    std::string problem;                     // why it is ignored
};

ZoneReading readZone(const std::filesystem::path& zone) {
    long long temp = 0;
    bool invalid = false;
    const Number t = readNumber(zone / "temp", temp);
    if (t != Number::ok) {
        return {std::nullopt, t == Number::invalid ? "values that are not numbers" : "no temperature"};
    }
    std::optional<long long> serious;
    std::optional<long long> critical;
    for (int k = 0;; ++k) {
        const std::string prefix = "trip_point_" + std::to_string(k);
        const std::string type = readWord(zone / (prefix + "_type"));
        if (type.empty()) {
            break;
        }
        long long trip = 0;
        const Number n = readNumber(zone / (prefix + "_temp"), trip);
        if (n == Number::invalid) {
            invalid = true;
            continue;
        }
        if (n != Number::ok || trip <= 0) {
            continue; // a trip point the firmware leaves unset
        }
        if (type == "critical") {
            critical = std::min(critical.value_or(trip), trip);
        } else if (type == "passive" || type == "hot") {
            serious = std::min(serious.value_or(trip), trip);
        }
    }
    if (invalid) {
        return {std::nullopt, "values that are not numbers"};
    }
    if (!serious && !critical) {
        return {std::nullopt, "no passive or critical trip points"};
    }
    const long long seriousAt = serious.value_or(*critical - marginMilli);
    if (critical && temp >= *critical) {
        return {ThermalPressure::critical, {}};
    }
    if (temp >= seriousAt) {
        return {ThermalPressure::serious, {}};
    }
    if (temp >= seriousAt - marginMilli) {
        return {ThermalPressure::fair, {}};
    }
    return {ThermalPressure::nominal, {}};
}

} // namespace

struct SysfsThermalState::Shared {
    using Handlers = std::map<std::uint64_t, std::function<void(ThermalPressure)>>;

    std::filesystem::path root;
    Scheduler& scheduler;
    Log log;
    Handlers handlers;
    std::uint64_t nextId = 1;
    Timer poll;
    ThermalPressure last = ThermalPressure::nominal;
    std::set<std::string> reported; // zones already logged as ignored

    Shared(std::filesystem::path root, Scheduler& scheduler, Log log)
        : root(std::move(root)), scheduler(scheduler), log(std::move(log)) {}

    ThermalPressure read() {
        ThermalPressure hottest = ThermalPressure::nominal;
        std::error_code error;
        std::vector<std::filesystem::path> zones;
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            if (entry.path().filename().string().rfind("thermal_zone", 0) == 0) {
                zones.push_back(entry.path());
            }
        }
        std::sort(zones.begin(), zones.end());
        for (const auto& zone : zones) {
            const ZoneReading reading = readZone(zone);
            if (reading.pressure) {
                hottest = std::max(hottest, *reading.pressure);
            } else if (reported.insert(zone.filename().string()).second && log) {
                log("thermal: " + zone.filename().string() + " has " + reading.problem + "; ignored");
            }
        }
        return hottest;
    }

    void check() {
        const ThermalPressure now = read();
        if (now == last) {
            return;
        }
        last = now;
        const Handlers snapshot = handlers; // a handler may end its own registration
        for (const auto& [id, handler] : snapshot) {
            if (handlers.count(id) != 0) {
                handler(now);
            }
        }
    }
};

// Holds the state weakly, so it may outlive the reader.
class SysfsThermalState::PollRegistration final : public Registration {
public:
    PollRegistration(std::weak_ptr<Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}
    ~PollRegistration() override;

private:
    std::weak_ptr<Shared> shared_;
    std::uint64_t id_;
};

SysfsThermalState::SysfsThermalState(std::filesystem::path root, Scheduler& scheduler, Log log)
    : shared_(std::make_shared<Shared>(std::move(root), scheduler, std::move(log))) {}

SysfsThermalState::~SysfsThermalState() {
    shared_->poll.reset();
}

ThermalPressure SysfsThermalState::current() {
    return shared_->read();
}

std::unique_ptr<Registration> SysfsThermalState::observeChanges(std::function<void(ThermalPressure)> onChange) {
    Shared& shared = *shared_;
    const std::uint64_t id = shared.nextId++;
    shared.handlers.emplace(id, std::move(onChange));
    if (!shared.poll.active()) {
        shared.last = shared.read();
        shared.poll =
            Timer(shared.scheduler, shared.scheduler.every(kPollInterval, [weak = std::weak_ptr<Shared>(shared_)] {
                if (auto s = weak.lock()) {
                    s->check();
                }
            }));
    }
    return std::make_unique<PollRegistration>(shared_, id);
}

SysfsThermalState::PollRegistration::~PollRegistration() {
    if (auto shared = shared_.lock()) {
        shared->handlers.erase(id_);
        if (shared->handlers.empty()) {
            shared->poll.reset(); // nobody watches: no polling
        }
    }
}

} // namespace tavrin
