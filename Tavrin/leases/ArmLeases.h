#pragma once

#include "Tavrin/leases/ArmLease.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/LeaseRequest.h"
#include "Tavrin/ports/ProcessExits.h"
#include "Tavrin/ports/Scheduler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The arm's leases: the ends it carries besides a plain arm, each watched until it comes (a timer on monotonic
// time, a time of day re-read against the wall clock, a process exit, a caller's word or departure). It arms
// nothing itself: the application controller hands add() its arm step and decides, when one ends, whether the
// machine disarms. Main thread only.
class ArmLeases {
public:
    // A bound on what outside callers can make the application hold.
    static constexpr std::size_t kMaxLeases = 64;
    // A time-of-day lease looks at the wall clock at least this often, so a clock set forward ends it in time.
    static constexpr std::chrono::seconds kClockRecheck{60};
    // Task names from outside are cut to this many bytes for the menu, the log and notifications.
    static constexpr std::size_t kMaxTaskName = 64;

    struct Dependencies {
        Clock& clock;
        Scheduler& scheduler;
        // Null: process leases are refused.
        ProcessExits* processExits = nullptr;
        // The short name of a running process (empty when it cannot be read), none when none runs under that pid.
        std::function<std::optional<std::string>(int pid)> runningProcessName;
    };
    struct Hooks {
        // A lease ended on its own; it has left the set when this runs.
        std::function<void(const LeaseEnd& end)> ended;
        // What the leases show changed: one was added or ended, or a minute of a timed one passed.
        std::function<void()> changed;
    };
    // The answer to add: the new lease, or the one-line refusal.
    struct Grant {
        bool ok = false;
        std::uint64_t id = 0;
        std::string text; // the refusal, or the lease's status text ("for 1:30 more")
    };

    // The clock, scheduler and process exits must outlive the set.
    ArmLeases(Dependencies dependencies, Hooks hooks);
    ArmLeases(const ArmLeases&) = delete;
    ArmLeases& operator=(const ArmLeases&) = delete;
    ~ArmLeases();

    // Reads and checks request; then arm() (which returns "" once the machine is armed, else why not); then the
    // lease counts and its watch runs. A refusal at any step adds nothing and leaves the other leases alone.
    Grant add(LeaseRequest request, const std::function<std::string()>& arm);
    // Ends every lease without a LeaseEnd (a disarm, a quit): callers are told reason.
    void endAll(const std::string& reason);
    // Reads the time-of-day leases against the wall clock again (after a wake or a clock change).
    void reevaluateClockTimes();

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // The leases in the order they were taken.
    std::vector<ArmLease> leases() const;
    // Their menu rows and status lines (ArmLease::holdText, statusText) at this moment.
    std::vector<std::string> holdTexts() const;
    std::vector<std::string> statusTexts() const;

private:
    struct Entry {
        ArmLease lease;
        Timer timer;
        std::unique_ptr<ProcessExits::Watch> watch;
        std::unique_ptr<LeaseCaller> caller;
    };

    std::string read(LeaseRequest& request, ArmLease& lease, std::unique_ptr<Entry>& entry);
    void startTimer(Entry& entry);
    void checkClockTime(std::uint64_t id);
    void finish(std::uint64_t id, LeaseEnd::Why why, std::optional<int> status = std::nullopt);
    void scheduleDisplayTick();
    void announceChange();

    Dependencies deps_;
    Hooks hooks_;
    std::map<std::uint64_t, std::unique_ptr<Entry>> entries_;
    std::uint64_t nextId_ = 1;
    // Fires when the minutes left of a timed lease change, for the menu and the tooltip.
    Timer displayTick_;
};

} // namespace tavrin
