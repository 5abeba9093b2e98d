#include "platform/linux/LogindIdleSleepBlock.h"

#include "platform/linux/LogindInhibitor.h"

#include <unistd.h>

namespace tavrin {

LogindIdleSleepBlock::LogindIdleSleepBlock(QDBusConnection systemBus, std::function<void(std::string_view)> log)
    : bus_(std::move(systemBus)), log_(std::move(log)) {}

LogindIdleSleepBlock::~LogindIdleSleepBlock() {
    release();
}

bool LogindIdleSleepBlock::hold() {
    if (fd_ >= 0) {
        return true;
    }
    const LogindInhibitor::Taken taken = LogindInhibitor::take(bus_, kWhat, kWhy, "block");
    if (taken.fd < 0) {
        if (log_) {
            log_("idle-sleep lock not granted: " + taken.error);
        }
        return false;
    }
    fd_ = taken.fd;
    return true;
}

void LogindIdleSleepBlock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace tavrin
