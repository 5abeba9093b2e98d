/*
 * Words a lease and its end for menu rows, status lines, log lines and notifications. The texts
 * share their pieces: statusText and what build on subject, and holdText takes over statusText for
 * leases bound to time. The kind, or the reason of the end, decides which fields are read, so
 * those must be filled in beforehand.
 */
#include "Tavrin/leases/ArmLease.h"

namespace tavrin {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// A pid of 0 or less counts as unknown and leaves the bare name.
std::string withPid(const std::string& name, int pid) {
    return pid > 0 ? name + " (pid " + std::to_string(pid) + ")" : name;
}

// What the lease waits for, named for people: the task, or whoever holds the lease.
std::string taskName(const ArmLease& lease) {
    // Leaves out the pid that subject adds: for the task "make" with pid 4242 this gives "make",
    // where subject gives "make (pid 4242)".
    if (!lease.task.empty()) {
        return lease.task;
    }
    return lease.kind == ArmLease::Kind::caller ? lease.callerName : "pid " + std::to_string(lease.pid);
}

constexpr const char* kSleepsAgain = "Closing the lid lets the computer sleep again.";

} // namespace

std::string ArmLease::subject() const {
    switch (kind) {
    case Kind::duration:
        return "the " + LeaseTerms::formatSpan(duration) + " lease";
    case Kind::clockTime:
        return "the lease until " + LeaseTerms::formatClockTime(clockTime);
    case Kind::process:
        return task.empty() ? "pid " + std::to_string(pid) : withPid(task, pid);
    case Kind::caller:
        // The pid belongs to the task, not to the caller, so the caller's name is returned without
        // it.
        return task.empty() ? callerName : withPid(task, pid);
    }
    return {};
}

std::string ArmLease::statusText(std::chrono::microseconds now) const {
    switch (kind) {
    case Kind::duration:
        // now must come from the same monotonic clock as deadline. The cast drops fractions, so
        // 89.9 seconds left are formatted as 89.
        return "for " + LeaseTerms::formatRemaining(duration_cast<seconds>(deadline - now)) + " more";
    case Kind::clockTime:
        return "until " + LeaseTerms::formatClockTime(clockTime);
    case Kind::process:
    case Kind::caller:
        return "while " + subject() + " runs";
    }
    return {};
}

std::string ArmLease::holdText(std::chrono::microseconds now) const {
    // These kinds do not use statusText because it would bring in the task's pid.
    if (kind == Kind::process || kind == Kind::caller) {
        return "Armed while " + taskName(*this) + " runs";
    }
    return "Armed " + statusText(now);
}

std::string LeaseEnd::what() const {
    switch (why) {
    case Why::timeUp:
        return lease.subject() + " ran out";
    case Why::clockTimeReached:
        return LeaseTerms::formatClockTime(lease.clockTime) + " reached";
    case Why::processExited:
        return lease.subject() + " exited";
    case Why::taskFinished:
        return lease.subject() + " exited with status " + std::to_string(status.value_or(0));
    case Why::callerGone:
        // Without a task, subject would be the caller itself, and the longer sentence would name
        // it twice.
        if (lease.task.empty()) {
            return lease.callerName + " went away";
        }
        return lease.subject() + " lost its caller: " + lease.callerName + " went away";
    }
    return {};
}

std::string LeaseEnd::notificationTitle() const {
    switch (why) {
    case Why::timeUp:
        return "Tavrin disarmed: time is up";
    case Why::clockTimeReached:
        return "Tavrin disarmed: it is " + LeaseTerms::formatClockTime(lease.clockTime);
    case Why::processExited:
    case Why::taskFinished:
        return "Tavrin disarmed: " + taskName(lease) + " finished";
    case Why::callerGone:
        return "Tavrin disarmed: " + taskName(lease) + " is no longer watched";
    }
    return {};
}

std::string LeaseEnd::notificationBody() const {
    // Brings its own leading space and full stop, so it is joined directly to the last word.
    // timeUp does without it, as it names the span asked for and not the time run.
    const std::string after = " after " + LeaseTerms::formatSpan(ranFor) + ". ";
    switch (why) {
    case Why::timeUp:
        return "Armed for " + LeaseTerms::formatSpan(lease.duration) + ". " + kSleepsAgain;
    case Why::clockTimeReached:
        return "Armed until " + LeaseTerms::formatClockTime(lease.clockTime) + after + kSleepsAgain;
    case Why::processExited:
        return lease.subject() + " exited" + after + kSleepsAgain;
    case Why::taskFinished:
        return lease.subject() + " exited with status " + std::to_string(status.value_or(0)) + after + kSleepsAgain;
    case Why::callerGone:
        if (lease.task.empty()) {
            return lease.callerName + " went away" + after + kSleepsAgain;
        }
        return lease.callerName + ", which held the arm for " + lease.task + ", went away" + after + kSleepsAgain;
    }
    return {};
}

} // namespace tavrin
