// The pid file's parser: any bytes parse to a record with a positive pid or to none, never crash; a record written
// back and parsed again is the same record.
#include "core/PidFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = tavrin::PidFile::parse(text);
    if (!record) {
        return 0;
    }
    if (record->pid < 1) {
        std::abort();
    }
    const std::string written = std::to_string(record->pid) + "\n" + record->executablePath;
    if (tavrin::PidFile::parse(written) != record) {
        std::abort();
    }
    return 0;
}
