// The preferences as the simulated defaults database holds them: any bytes in "defaults.json" read as values or as
// a reason, and any text given to the defaults tool's value syntax parses to a value that prints, or to a reason.
#include "platform/sim/machine/SimDefaultsDevice.h"
#include "platform/sim/machine/SimMachine.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::shared_ptr<tavrin::SimMachine> machine() {
    static const std::shared_ptr<tavrin::SimMachine> opened = [] {
        char pattern[] = "/tmp/tavrin-fuzz-defaults-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        std::string error;
        auto m = dir != nullptr ? tavrin::SimMachine::open(dir, error) : nullptr;
        if (!m) {
            std::abort();
        }
        return m;
    }();
    return opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The first byte picks the entry point: the document, or the value syntax with one of its types.
    static const char* const types[] = {"", "bool", "int", "date"};
    const unsigned choice = data[0] % 5;
    if (choice == 4) {
        const auto m = machine();
        const std::string path = m->directory() + "/" + std::string(tavrin::SimDefaultsDevice::document) + ".json";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        const tavrin::SimDefaultsSnapshot snapshot = tavrin::SimDefaultsDevice(m).read();
        if (!snapshot.ok() && snapshot.error.empty()) {
            std::abort();
        }
        return 0;
    }
    std::string error;
    const auto value = tavrin::SimDefaultsDevice::parse(text, types[choice], error);
    if (!value) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    (void)tavrin::SimDefaultsDevice::format(*value);
    return 0;
}
