/*
 * Decides whether a click delivery is new or repeats one accepted shortly before. Each call drops
 * expired deliveries, looks for the same event, then for an echo from another source, and records
 * the delivery if neither matches.
 */
#include "Tavrin/triggers/RightClickDeduper.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

const char* rawValue(RightClickSource source) {
    switch (source) {
    case RightClickSource::buttonAction:
        return "button action";
    case RightClickSource::localMonitor:
        return "local monitor";
    case RightClickSource::globalMonitor:
        return "global monitor";
    }
    return "";
}

RightClickDeduper::Verdict RightClickDeduper::judge(RightClickSource source, Trigger trigger, std::int64_t eventNumber,
                                                    double eventTimestamp, double now) {
    std::erase_if(recent, [&](const Delivery& d) { return now - d.received > identityHorizon; });

    // Either identifier is enough, whatever the source or trigger; a zero is skipped so that two
    // unknown values never match.
    const bool sameEvent = std::any_of(recent.begin(), recent.end(), [&](const Delivery& d) {
        return (eventNumber != 0 && d.eventNumber == eventNumber) ||
               (eventTimestamp != 0 && std::abs(d.eventTimestamp - eventTimestamp) < kSameEventTolerance);
    });
    if (sameEvent) {
        return {true, ", deduped(same event)"};
    }
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        const double age = now - it->received;
        if (it->source != source && it->trigger == trigger && age < echoWindow) {
            // Whole microseconds first, so that 0.3 s of uptime arithmetic reads 300 ms, not 299.
            const long long ms = std::llround(age * 1e6) / 1000;
            return {true, ", deduped(echo " + std::to_string(ms) + "ms)"};
        }
    }
    // Duplicates are not recorded, so an echo does not extend the window: after a click at 10.0
    // and its echo at 10.6, another source at 11.1 is judged by age 1.1 and accepted.
    recent.push_back(Delivery{source, trigger, eventNumber, eventTimestamp, now});
    return {};
}

} // namespace tavrin
