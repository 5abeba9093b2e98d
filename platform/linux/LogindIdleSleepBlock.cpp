/*
 * Owns one logind lock through fd_, which is both the lock and the record that it is held: hold
 * fills it, release closes it, and reclaim swaps it when logind no longer lists it.
 */
#include "platform/linux/LogindIdleSleepBlock.h"

#include "platform/linux/ReconnectingBus.h"

#include <unistd.h>

namespace tavrin {

LogindIdleSleepBlock::LogindIdleSleepBlock(std::shared_ptr<ReconnectingBus> systemBus,
                                           std::function<void(std::string_view)> log)
    : bus_(std::move(systemBus)), log_(std::move(log)) {}

LogindIdleSleepBlock::~LogindIdleSleepBlock() {
    release();
}

bool LogindIdleSleepBlock::hold() {
    if (fd_ >= 0) {
        return true;
    }
    const LogindInhibitor::Taken taken = LogindInhibitor::take(bus_->connection(), kWhat, kWhy, "block");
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
        // Back to -1 so that a second release, such as the destructor's, cannot close a number the
        // process has since reused.
        fd_ = -1;
    }
}

LogindLockStanding::Reclaim LogindIdleSleepBlock::reclaim(const std::vector<LogindInhibitor::Holder>& listed,
                                                          std::string& error) {
    if (fd_ < 0 || LogindInhibitor::listsOurs(listed, kWhat)) {
        return LogindLockStanding::Reclaim::stood;
    }
    // Here fd_ is open but logind does not list the lock. A failed take leaves fd_ as it was, so
    // isHeld stays true and a later reclaim tries again.
    const LogindInhibitor::Taken taken = LogindInhibitor::take(bus_->connection(), kWhat, kWhy, "block");
    if (taken.fd < 0) {
        error = "idle-sleep lock: " + taken.error;
        return LogindLockStanding::Reclaim::failed;
    }
    ::close(fd_);
    fd_ = taken.fd;
    return LogindLockStanding::Reclaim::retaken;
}

} // namespace tavrin
