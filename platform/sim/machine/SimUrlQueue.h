#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The URLs opened while no application ran ("url-queue.json", {"urls": [...]}), kept for its next launch. The
// queue is bounded, so that taking it can never fail for its size, and a queue that cannot be used (not JSON, not
// a list of strings, over a bound) is set aside as "url-queue.json.bad" instead of stopping whoever finds it.
// Every operation runs under the state lock (inside SimMachine::locked).
namespace SimUrlQueue {

inline constexpr std::string_view document = "url-queue";
inline constexpr std::size_t maxUrls = 64;
inline constexpr std::size_t maxBytes = 64 * 1024; // of URL text, all URLs together

// The usable queue's URLs, or why it is unusable.
struct Contents {
    std::vector<std::string> urls;
    std::string unusable; // empty when usable (a missing queue is an empty, usable one)
};

// What appending or taking did beside its result: the reason a bad queue was set aside, and where it went.
struct SetAside {
    std::string reason; // empty when nothing was set aside
    std::string path;
};

// Reads the queue; changes nothing (no lock needed).
Contents peek(const SimMachine& machine);

// Appends the URLs, all or none: a call that would take the queue over a bound is refused with a reason naming it.
// A bad queue found on the way is set aside first and a fresh one started.
SimStatus append(SimMachine& machine, SimMachine::Locked& state, const std::vector<std::string>& urls,
                 SetAside& setAside);

// Takes the queue's URLs and removes it; a bad queue is set aside and yields none.
std::vector<std::string> take(SimMachine& machine, SimMachine::Locked& state, SetAside& setAside);

} // namespace SimUrlQueue

} // namespace tavrin
