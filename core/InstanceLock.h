#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

// One running application per user: an exclusive flock of "tavrin.lock" in the support directory, held for as long
// as this object lives (the process) and released by the kernel however the process ends, so that two launches at
// the same instant cannot both pass the pid-file check. The file is never removed; its content is unused.
class InstanceLock {
public:
    enum class State {
        acquired,      // this process holds the lock
        heldElsewhere, // another process holds it: this one is a second instance
        unavailable,   // the lock file cannot be opened or locked (see error)
    };
    static constexpr const char* fileName = "tavrin.lock";

    // Takes the lock in the directory without waiting. Opened relative to a directory of ours, never through a
    // symbolic link and close-on-exec, so that no child (a watchdog started from here) keeps the lock.
    static InstanceLock acquire(const std::filesystem::path& directory);
    // The lock in the support directory.
    static InstanceLock acquire();

    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    State state() const { return state_; }
    // Why the lock is unavailable; empty otherwise.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::unavailable;
    std::string error_ = "not taken";
};

} // namespace tavrin
