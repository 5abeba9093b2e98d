/*
 * Keeps the live leases of an arm and ends each one when its time, process or caller does. add
 * reads a request into an entry, arms, and only then starts the timer and stores the entry; timers
 * and watches later lead to finish, which removes the entry and reports the end. A lease's
 * callbacks carry its id and look it up again, so one that comes after the lease has gone does
 * nothing. Changes made by add, finish and endAll are followed by announceChange, which also plans
 * the next refresh of the displayed minutes.
 */
#include "Tavrin/leases/ArmLeases.h"

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::seconds;

// One line of printable text, cut at a character boundary.
std::string cleanTaskName(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, line breaks among them, become '?'. Bytes from 0x80 up pass unchanged, so
        // UTF-8 text stays whole.
        out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
    }
    if (out.size() > ArmLeases::kMaxTaskName) {
        std::size_t cut = ArmLeases::kMaxTaskName;
        // Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, so the cut moves back to
        // the lead byte, and the whole character goes. out[cut] exists because the size is above
        // the cut.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut; // not inside a UTF-8 sequence
        }
        out.resize(cut);
        out += "…";
    }
    return out;
}

} // namespace

ArmLeases::ArmLeases(Dependencies dependencies, Hooks hooks)
    : deps_(std::move(dependencies)), hooks_(std::move(hooks)) {}

// Drops the timers and entries, whose callbacks capture this object, while its other members still
// exist. It does not go through finish or endAll, so it calls no hook itself.
ArmLeases::~ArmLeases() {
    displayTick_.reset();
    entries_.clear();
}

// Fills lease, which lives inside entry, and returns an empty string or the refusal. For a process
// or a caller it also sets up the watch in entry. The id and startedAt must be set before the
// call, since the callbacks and the deadline are made from them.
std::string ArmLeases::read(LeaseRequest& request, ArmLease& lease, std::unique_ptr<Entry>& entry) {
    switch (request.kind) {
    case LeaseRequest::Kind::forDuration: {
        const auto parsed = LeaseTerms::parseDuration(request.value);
        if (!parsed.value) {
            return parsed.refusal;
        }
        lease.kind = ArmLease::Kind::duration;
        lease.duration = *parsed.value;
        // Counted in monotonic time, so setting the wall clock does not move this end. For 90
        // minutes the deadline is startedAt plus 5400 seconds.
        lease.deadline = lease.startedAt + duration_cast<microseconds>(*parsed.value);
        return {};
    }
    case LeaseRequest::Kind::untilTime: {
        const auto parsed = LeaseTerms::parseClockTime(request.value);
        if (!parsed.value) {
            return parsed.refusal;
        }
        lease.kind = ArmLease::Kind::clockTime;
        lease.clockTime = *parsed.value;
        lease.wallDeadline = LeaseTerms::nextOccurrence(*parsed.value, deps_.clock.now());
        return {};
    }
    case LeaseRequest::Kind::process: {
        const auto parsed = LeaseTerms::parsePid(request.value);
        if (!parsed.value) {
            return parsed.refusal;
        }
        // An unset runningProcessName is treated like a pid that is not running, so the request is
        // refused.
        const std::optional<std::string> name =
            deps_.runningProcessName ? deps_.runningProcessName(*parsed.value) : std::nullopt;
        if (!name) {
            return "no process with pid " + std::to_string(*parsed.value) + " is running";
        }
        if (deps_.processExits == nullptr) {
            return "this system cannot tell when a process exits";
        }
        lease.kind = ArmLease::Kind::process;
        lease.pid = *parsed.value;
        lease.task = cleanTaskName(*name);
        // Copied because the callback runs after this call has returned, when the lease may be
        // gone.
        const std::uint64_t id = lease.id;
        // Reported on a later turn at the earliest, so the lease is in the set by then.
        entry->watch = deps_.processExits->watch(lease.pid, [this, id] { finish(id, LeaseEnd::Why::processExited); });
        if (!entry->watch) {
            return "pid " + std::to_string(lease.pid) + " cannot be watched";
        }
        return {};
    }
    case LeaseRequest::Kind::caller: {
        if (!request.caller) {
            return "nobody to follow: the request has no caller";
        }
        lease.kind = ArmLease::Kind::caller;
        lease.task = cleanTaskName(request.task);
        // A negative pid becomes 0, which the texts treat as unknown.
        lease.pid = std::max(request.pid, 0);
        // Has to be read before the caller is moved out of the request below.
        lease.callerName = cleanTaskName(request.caller->name());
        entry->caller = std::move(request.caller);
        const std::uint64_t id = lease.id;
        entry->caller->watch(LeaseCaller::Events{
            .finished = [this, id](int status) { finish(id, LeaseEnd::Why::taskFinished, status); },
            .gone = [this, id] { finish(id, LeaseEnd::Why::callerGone); },
        });
        return {};
    }
    }
    return "unknown kind of lease";
}

// The request is read before arm is called, so one that cannot be used leaves the arm state alone.
// Until arm succeeds the entry exists only in this call, and a refusal from either step destroys
// it together with its watch.
ArmLeases::Grant ArmLeases::add(LeaseRequest request, const std::function<std::string()>& arm) {
    if (entries_.size() >= kMaxLeases) {
        return Grant{false, 0, "Tavrin already holds " + std::to_string(kMaxLeases) + " leases; end one first"};
    }
    auto entry = std::make_unique<Entry>();
    ArmLease& lease = entry->lease;
    lease.id = nextId_;
    lease.startedAt = deps_.clock.uptime();
    if (std::string refusal = read(request, lease, entry); !refusal.empty()) {
        return Grant{false, 0, std::move(refusal)};
    }
    if (std::string refusal = arm ? arm() : std::string(); !refusal.empty()) {
        return Grant{false, 0, std::move(refusal)};
    }
    // Advanced only once the lease is granted, so a refused request uses up no id.
    ++nextId_;
    startTimer(*entry);
    // Id and text are taken first because the entry is moved away below, and a hook run by
    // announceChange may change the set before the grant is returned.
    const std::uint64_t id = lease.id;
    const std::string text = lease.statusText(deps_.clock.uptime());
    entries_.emplace(id, std::move(entry));
    announceChange();
    return Grant{true, id, text};
}

void ArmLeases::startTimer(Entry& entry) {
    const std::uint64_t id = entry.lease.id;
    Scheduler& scheduler = deps_.scheduler;
    if (entry.lease.kind == ArmLease::Kind::duration) {
        // Measured anew from the present, so time spent on reading the request and arming counts
        // towards the lease instead of prolonging it.
        const microseconds left = entry.lease.deadline - deps_.clock.uptime();
        entry.timer = Timer(scheduler, scheduler.after(left, [this, id] {
            if (const auto it = entries_.find(id); it != entries_.end()) {
                it->second->timer.release();
            }
            finish(id, LeaseEnd::Why::timeUp);
        }));
    } else if (entry.lease.kind == ArmLease::Kind::clockTime) {
        const auto left = duration_cast<microseconds>(entry.lease.wallDeadline - deps_.clock.now());
        // The wall clock can be set during a wait, so one long wait could miss the moment. Each
        // wait is capped at kClockRecheck and the time is then looked at again: if that were 60
        // seconds, 150 seconds left would be waited as 60, 60 and 30. A moment already past gives
        // 0, not a negative wait.
        const microseconds wait = std::clamp(left, microseconds(0), duration_cast<microseconds>(kClockRecheck));
        entry.timer = Timer(scheduler, scheduler.after(wait, [this, id] {
            if (const auto it = entries_.find(id); it != entries_.end()) {
                it->second->timer.release();
            }
            checkClockTime(id);
        }));
    }
}

// Ends the lease once its moment has come, or else has startTimer begin the next wait, which leads
// back here.
void ArmLeases::checkClockTime(std::uint64_t id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
        return;
    }
    if (deps_.clock.now() >= it->second->lease.wallDeadline) {
        finish(id, LeaseEnd::Why::clockTimeReached);
        return;
    }
    startTimer(*it->second);
}

void ArmLeases::reevaluateClockTimes() {
    // The ids are gathered first because checkClockTime may finish a lease, which erases it from
    // entries_ and runs hooks that may change the set further. Each id is looked up again for the
    // same reason.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : entries_) {
        if (entry->lease.kind == ArmLease::Kind::clockTime) {
            ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        if (const auto it = entries_.find(id); it != entries_.end()) {
            // The pending wait was worked out from the earlier clock reading; checkClockTime
            // starts a new one unless the lease ends.
            it->second->timer.reset();
            checkClockTime(id);
        }
    }
}

void ArmLeases::finish(std::uint64_t id, LeaseEnd::Why why, std::optional<int> status) {
    const auto it = entries_.find(id);
    // The first end wins: when a caller reports its task's status and then goes away, the second
    // event finds no lease and is ignored.
    if (it == entries_.end()) {
        return;
    }
    // Out of the set before anyone hears of it; the entry (whose watch may be calling us) goes at the end.
    std::unique_ptr<Entry> entry = std::move(it->second);
    entries_.erase(it);
    entry->timer.reset();
    LeaseEnd end;
    end.lease = entry->lease;
    end.why = why;
    end.status = status;
    // Monotonic time in whole seconds, rounded down: 59.9 seconds count as 59.
    end.ranFor = duration_cast<seconds>(deps_.clock.uptime() - entry->lease.startedAt);
    if (hooks_.ended) {
        hooks_.ended(end);
    }
    announceChange();
}

void ArmLeases::endAll(const std::string& reason) {
    if (entries_.empty()) {
        return;
    }
    // The set is emptied before the callers are told, so one that reports back through finish in
    // the meantime finds no lease, and no end is announced for it. The entries stay alive in ended
    // until the loop is over.
    std::map<std::uint64_t, std::unique_ptr<Entry>> ended = std::exchange(entries_, {});
    for (auto& [id, entry] : ended) {
        if (entry->caller) {
            entry->caller->ended(reason);
        }
    }
    ended.clear();
    announceChange();
}

std::vector<ArmLease> ArmLeases::leases() const {
    std::vector<ArmLease> out;
    // The map is ordered by id and ids only rise, so the leases come out in the order they were
    // taken. holdTexts and statusTexts keep the same order.
    for (const auto& [id, entry] : entries_) {
        out.push_back(entry->lease);
    }
    return out;
}

std::vector<std::string> ArmLeases::holdTexts() const {
    std::vector<std::string> out;
    for (const auto& [id, entry] : entries_) {
        out.push_back(entry->lease.holdText(deps_.clock.uptime()));
    }
    return out;
}

std::vector<std::string> ArmLeases::statusTexts() const {
    std::vector<std::string> out;
    for (const auto& [id, entry] : entries_) {
        out.push_back(entry->lease.statusText(deps_.clock.uptime()));
    }
    return out;
}

void ArmLeases::announceChange() {
    // Planned before the hook runs, so if the hook changes the set, the nested call replaces this
    // tick with one that fits the new set.
    scheduleDisplayTick();
    if (hooks_.changed) {
        hooks_.changed();
    }
}

void ArmLeases::scheduleDisplayTick() {
    displayTick_.reset();
    // The minutes left read as rounded up, so each timed lease's text changes when a whole minute remains.
    constexpr microseconds minute = std::chrono::minutes(1);
    std::optional<microseconds> next;
    const microseconds now = deps_.clock.uptime();
    for (const auto& [id, entry] : entries_) {
        if (entry->lease.kind != ArmLease::Kind::duration) {
            continue;
        }
        const microseconds left = entry->lease.deadline - now;
        if (left <= minute) {
            continue; // the lease's own end comes first
        }
        // With 3 min 20 s left the wait is 20 seconds, until exactly 3 minutes remain. With
        // exactly 3 minutes left the remainder is 0 and a full minute is used, as a wait of 0
        // could fire again at once without the text having changed.
        microseconds wait = left % minute;
        if (wait == microseconds(0)) {
            wait = minute;
        }
        // One tick serves all the leases, so it is set for the earliest change among them.
        next = next ? std::min(*next, wait) : wait;
    }
    if (!next) {
        return;
    }
    Scheduler& scheduler = deps_.scheduler;
    displayTick_ = Timer(scheduler, scheduler.after(*next, [this] {
        // This tick has fired, so its handle is let go before announceChange plans the next one.
        // The ticks go on until no duration lease has more than a minute left.
        displayTick_.release();
        announceChange();
    }));
}

} // namespace tavrin
