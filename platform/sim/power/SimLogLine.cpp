/*
 * Cleans text into one newline-terminated line, opens the named machine log and hands the buffer
 * over in one write, reporting whether the whole line was accepted.
 */
#include "platform/sim/power/SimLogLine.h"

#include <cerrno>
#include <unistd.h>

namespace tavrin {

bool appendSimLogLine(const SimMachine& machine, std::string_view log, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy keeps UTF-8 bytes above 0x7F, which are negative in a signed char,
        // from comparing below 0x20 and being blanked.
        line.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
    }
    line.push_back('\n');
    const int fd = machine.openLog(log);
    if (fd < 0) {
        return false;
    }
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == static_cast<ssize_t>(line.size());
}

} // namespace tavrin
