#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// The path a right-click (or Control/Option-click) on the status icon arrived on.
enum class RightClickSource { buttonAction, localMonitor, globalMonitor };

// The text of a source in the log.
const char* rawValue(RightClickSource source);

// One physical click can arrive on two or three paths; this remembers accepted deliveries and recognises repeats of
// the same event and echoes of it on another path, so that the click acts once.
struct RightClickDeduper {
    enum class Trigger { rightMouse, modifiedLeftMouse };

    struct Delivery {
        RightClickSource source;
        Trigger trigger;
        std::int64_t eventNumber;
        double eventTimestamp;
        double received;
    };

    // Two timestamps closer than this belong to one event.
    static constexpr double kSameEventTolerance = 0.005;

    double echoWindow = 1.0;
    double identityHorizon = 2.0;
    std::vector<Delivery> recent;

    struct Verdict {
        bool duplicate = false;
        // ", deduped(same event)", ", deduped(echo {ms}ms)" or empty for an accepted click.
        std::string logSuffix;
    };

    // Judges a delivery received at uptime `now` (seconds) and records it when accepted. Event number and timestamp
    // are 0 when unknown.
    Verdict judge(RightClickSource source, Trigger trigger, std::int64_t eventNumber, double eventTimestamp,
                  double now);
};

} // namespace tavrin
