#include "platform/linux/SysfsThermalState.h"

#include "core/FileIO.h"
#include "platform/linux/ThermalZonesReading.h"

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
    bool seriousWithoutTrip = false;         // its serious level comes from its critical trip
    std::string problem;                     // why it is ignored
};

ZoneReading readZone(const std::filesystem::path& zone) {
    long long temp = 0;
    bool invalid = false;
    const Number t = readNumber(zone / "temp", temp);
    if (t != Number::ok) {
        return {std::nullopt, false, t == Number::invalid ? "values that are not numbers" : "no temperature"};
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
        return {std::nullopt, false, "values that are not numbers"};
    }
    if (!serious && !critical) {
        return {std::nullopt, false, "no passive or critical trip points"};
    }
    const bool seriousWithoutTrip = !serious;
    const long long seriousAt = serious.value_or(*critical - marginMilli);
    if (critical && temp >= *critical) {
        return {ThermalPressure::critical, seriousWithoutTrip, {}};
    }
    if (temp >= seriousAt) {
        return {ThermalPressure::serious, seriousWithoutTrip, {}};
    }
    if (temp >= seriousAt - marginMilli) {
        return {ThermalPressure::fair, seriousWithoutTrip, {}};
    }
    return {ThermalPressure::nominal, seriousWithoutTrip, {}};
}

} // namespace

struct SysfsThermalState::Shared : std::enable_shared_from_this<Shared> {
    using Handlers = std::map<std::uint64_t, std::function<void(ThermalPressure)>>;

    std::filesystem::path root;
    Scheduler& scheduler;
    Log log;
    std::unique_ptr<ThermalZoneEvents> events;
    Handlers handlers;
    std::uint64_t nextId = 1;
    std::unique_ptr<Registration> listening; // the kernel's notices, while observed
    std::uint64_t listenings = 0;            // so that a notice of an ended registration is ignored
    Timer poll;
    ThermalPressure last = ThermalPressure::nominal;
    std::set<std::string> reported; // zones already logged as ignored
    bool reportedDeaf = false;      // notices unavailable: logged once

    Shared(std::filesystem::path root, Scheduler& scheduler, Log log, std::unique_ptr<ThermalZoneEvents> events)
        : root(std::move(root)), scheduler(scheduler), log(std::move(log)), events(std::move(events)) {}

    ThermalZonesReading read() {
        ThermalZonesReading reading;
        std::error_code error;
        std::vector<std::filesystem::path> zones;
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            if (entry.path().filename().string().rfind("thermal_zone", 0) == 0) {
                zones.push_back(entry.path());
            }
        }
        std::sort(zones.begin(), zones.end());
        for (const auto& zone : zones) {
            const ZoneReading zoneReading = readZone(zone);
            if (zoneReading.pressure) {
                reading.hottest = std::max(reading.hottest, *zoneReading.pressure);
                reading.seriousWithoutTrip = reading.seriousWithoutTrip || zoneReading.seriousWithoutTrip;
            } else if (reported.insert(zone.filename().string()).second && log) {
                log("thermal: " + zone.filename().string() + " has " + zoneReading.problem + "; ignored");
            }
        }
        return reading;
    }

    void start() {
        if (events) {
            std::string error;
            listening = events->listen(
                [weak = weak_from_this(), generation = ++listenings](ThermalZoneEvents::Notice notice) {
                    // On a later turn: what a notice causes may end the registration that delivers it.
                    if (auto s = weak.lock()) {
                        s->scheduler.post([weak, generation, notice = std::move(notice)] {
                            if (auto s = weak.lock(); s && s->listening && s->listenings == generation) {
                                s->hear(notice);
                            }
                        });
                    }
                },
                error);
            if (!listening) {
                reportDeaf(error);
            }
        }
        const ThermalZonesReading reading = read();
        last = reading.hottest;
        plan(reading);
    }

    void stop() {
        poll.reset();
        listening.reset();
    }

    void hear(const ThermalZoneEvents::Notice& notice) {
        if (notice.lost) {
            listening.reset();
            reportDeaf(notice.reason);
        }
        check();
    }

    void reportDeaf(const std::string& why) {
        if (!reportedDeaf && log) {
            log("thermal: no kernel thermal events (" + why + "); polling every " +
                std::to_string(kPollInterval.count()) + " s");
        }
        reportedDeaf = true;
    }

    void plan(const ThermalZonesReading& reading) {
        if (!reading.needsPolling(listening != nullptr)) {
            poll.reset();
        } else if (!poll.active()) {
            poll = Timer(scheduler, scheduler.every(kPollInterval, [weak = weak_from_this()] {
                if (auto s = weak.lock()) {
                    s->check();
                }
            }));
        }
    }

    void check() {
        const ThermalZonesReading reading = read();
        plan(reading);
        if (reading.hottest == last) {
            return;
        }
        last = reading.hottest;
        const Handlers snapshot = handlers; // a handler may end its own registration
        for (const auto& [id, handler] : snapshot) {
            if (handlers.count(id) != 0) {
                handler(last);
            }
        }
    }
};

// Holds the state weakly, so it may outlive the reader.
class SysfsThermalState::Observation final : public Registration {
public:
    Observation(std::weak_ptr<Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}
    ~Observation() override;

private:
    std::weak_ptr<Shared> shared_;
    std::uint64_t id_;
};

SysfsThermalState::SysfsThermalState(std::filesystem::path root, Scheduler& scheduler, Log log,
                                     std::unique_ptr<ThermalZoneEvents> events)
    : shared_(std::make_shared<Shared>(std::move(root), scheduler, std::move(log), std::move(events))) {}

SysfsThermalState::~SysfsThermalState() {
    shared_->stop();
}

ThermalPressure SysfsThermalState::current() {
    return shared_->read().hottest;
}

std::unique_ptr<Registration> SysfsThermalState::observeChanges(std::function<void(ThermalPressure)> onChange) {
    Shared& shared = *shared_;
    const std::uint64_t id = shared.nextId++;
    const bool first = shared.handlers.empty();
    shared.handlers.emplace(id, std::move(onChange));
    if (first) {
        shared.start();
    }
    return std::make_unique<Observation>(shared_, id);
}

SysfsThermalState::Observation::~Observation() {
    if (auto shared = shared_.lock()) {
        shared->handlers.erase(id_);
        if (shared->handlers.empty()) {
            shared->stop(); // nobody watches: no notices, no polling
        }
    }
}

} // namespace tavrin
