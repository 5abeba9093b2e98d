// The automation URL parser: any bytes give one of the three verbs or none, and a verb's own URL parses back to it.
#include "Tavrin/automation/AutomationURL.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto verb = tavrin::AutomationURL::parse(url);
    if (verb &&
        tavrin::AutomationURL::parse(std::string("tavrin://") + tavrin::AutomationURL::rawValue(*verb)) != verb) {
        std::abort();
    }
    return 0;
}
