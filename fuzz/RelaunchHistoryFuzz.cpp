// The relaunch history's parser: any bytes give finite times only, and what is saved reads back exactly.
#include "core/RelaunchHistoryStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto history = tavrin::RelaunchHistoryStore::parse(text);
    for (const auto t : history) {
        if (!std::isfinite(t.time_since_epoch().count())) {
            std::abort();
        }
    }
    if (tavrin::RelaunchHistoryStore::parse(tavrin::RelaunchHistoryStore::format(history)) != history) {
        std::abort();
    }
    return 0;
}
