/*
 * Drives ArmLeases through its whole life with fake time, fake processes and fake callers. A
 * request is checked first, then the arm callback runs, and the lease is held if that callback
 * returns an empty string. A lease ends through a timer, a clock reading, a process exit or a
 * caller's event, and each such end arrives in the fixture's ends list. endAll and destruction
 * drop leases without reporting an end. Nothing happens by itself: a test has to advance or drain
 * the virtual time to let timers and posted work run.
 */
#include "Tavrin/leases/ArmLeases.h"

#include "fakes/FakeLeaseCaller.h"
#include "fakes/VirtualTime.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::CallerLine;
using testing::VirtualTime;

// Virtual time whose wall clock can be set apart from its monotonic one (a clock change, a sleep).
struct ShiftableClock final : Clock {
    explicit ShiftableClock(VirtualTime& time) : time(time) {}
    std::chrono::system_clock::time_point now() const override { return time.now() + shift; }
    std::chrono::microseconds uptime() const override { return time.uptime(); }
    VirtualTime& time;
    // Added to now() but not to uptime(). With a shift of 2h the wall clock reads two hours later
    // while timers have not moved.
    std::chrono::system_clock::duration shift{0};
};

// Processes that run until the test ends them; an exit is reported on a later turn, as the port promises.
struct FakeProcesses final : ProcessExits {
    // Its lifetime is what the tests observe: the pid is in watched from construction to
    // destruction, so an empty set proves that ArmLeases let go of its watches. The set holds a
    // pid once, so two watches on one pid would be forgotten when the first is destroyed.
    struct FakeWatch final : Watch {
        FakeWatch(FakeProcesses& owner, int pid) : owner(owner), pid(pid) { owner.watched.insert(pid); }
        ~FakeWatch() override { owner.watched.erase(pid); }
        FakeProcesses& owner;
        int pid;
    };
    // Null stands for a process that exists but cannot be watched. The callback is kept by pid and
    // is not removed with the watch; exit() checks watched before calling it.
    std::unique_ptr<Watch> watch(int pid, std::function<void()> onExit) override {
        if (unwatchable.count(pid) != 0) {
            return nullptr;
        }
        callbacks[pid] = std::move(onExit);
        return std::make_unique<FakeWatch>(*this, pid);
    }
    void exit(int pid, Scheduler& scheduler) {
        running.erase(pid);
        // The check runs on the later turn, not now, so a watch dropped in between silences the
        // exit. The callback may destroy its own watch while it runs, because the function itself
        // lives in callbacks.
        scheduler.post([this, pid] {
            if (watched.count(pid) != 0) {
                callbacks.at(pid)();
            }
        });
    }
    // Pid to name, as the fixture's lookup reads it. A pid not listed is not running; an empty
    // name is a running process whose name cannot be read.
    std::map<int, std::string> running{{4242, "make"}, {777, "rsync"}};
    std::set<int> unwatchable;
    std::set<int> watched;
    std::map<int, std::function<void()>> callbacks;
};

// Member order matters: leases comes last and so is destroyed first, while the clock, the timers
// and the process fake it refers to still exist.
struct ArmLeasesTest : ::testing::Test {
    VirtualTime time;
    ShiftableClock clock{time};
    FakeProcesses processes;
    std::vector<LeaseEnd> ends;
    int changes = 0;
    // Counts calls of the arm callback, refused ones included, so it tells whether a request got
    // past its checks.
    int arms = 0;
    // What the arm callback returns: empty means armed, any other text is the refusal that add
    // hands back.
    std::string armRefusal;
    ArmLeases leases{{clock, time, &processes,
                      [this](int pid) -> std::optional<std::string> {
                          const auto it = processes.running.find(pid);
                          return it == processes.running.end() ? std::nullopt : std::optional(it->second);
                      }},
                     {[this](const LeaseEnd& end) { ends.push_back(end); }, [this] { ++changes; }}};

    ArmLeases::Grant add(LeaseRequest::Kind kind, const std::string& value) {
        LeaseRequest request;
        request.kind = kind;
        request.value = value;
        return leases.add(std::move(request), [this] {
            ++arms;
            return armRefusal;
        });
    }
    // Takes the request from callerLease because it comes tied to a CallerLine, through which the
    // test plays the caller's events and sees what the caller is told.
    std::shared_ptr<CallerLine> addCaller(const std::string& task, int pid) {
        auto [request, line] = testing::callerLease(task, pid);
        EXPECT_TRUE(leases
                        .add(std::move(request),
                             [this] {
                                 ++arms;
                                 return armRefusal;
                             })
                        .ok);
        return line;
    }
};

TEST_F(ArmLeasesTest, TimeLeaseEndsAfterItsSpanOnMonotonicTimeWhateverTheWallClockDoes) {
    const auto grant = add(LeaseRequest::Kind::forDuration, "90m");
    ASSERT_TRUE(grant.ok);
    EXPECT_EQ(grant.text, "for 1:30 more");
    EXPECT_EQ(arms, 1);
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed for 1:30 more"});

    clock.shift = 3h; // the wall clock jumps forward: a lease "for" a span does not care
    leases.reevaluateClockTimes();
    // One second is left of the 90 minutes. The text rounds up to a whole minute, so it reads 0:01
    // and not 0:00.
    time.advance(89min + 59s);
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed for 0:01 more"});
    time.advance(1s);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].why, LeaseEnd::Why::timeUp);
    EXPECT_EQ(ends[0].ranFor, 90min);
    EXPECT_EQ(ends[0].what(), "the 1 h 30 min lease ran out");
    EXPECT_EQ(ends[0].notificationTitle(), "Tavrin disarmed: time is up");
    EXPECT_TRUE(leases.empty());
    EXPECT_EQ(time.pendingTimers(), 0u); // no display tick, no timer left behind
}

TEST_F(ArmLeasesTest, TheMenuHearsOfEachMinuteLeftAndNothingInBetween) {
    ASSERT_TRUE(add(LeaseRequest::Kind::forDuration, "3m").ok);
    // Adding a lease may report changes of its own, so the minutes are counted from here.
    const int afterAdd = changes;
    // With 2 min 1 s left the text still rounds up to 0:03, so there is nothing to report.
    time.advance(59s);
    EXPECT_EQ(changes, afterAdd);
    time.advance(1s); // two whole minutes left: "0:03" becomes "0:02"
    EXPECT_EQ(changes, afterAdd + 1);
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed for 0:02 more"});
    time.advance(60s);
    EXPECT_EQ(changes, afterAdd + 2);
    EXPECT_EQ(time.pendingTimers(), 1u); // only the lease's own end in the last minute
    time.advance(60s);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(ArmLeasesTest, TimeOfDayIsReadAgainAfterAWakeAndWhenTheClockIsSetForward) {
    // Virtual time starts at 2027-01-15 08:00 UTC.
    const auto grant = add(LeaseRequest::Kind::untilTime, "10:00");
    ASSERT_TRUE(grant.ok);
    EXPECT_EQ(grant.text, "until 10:00");
    // The next timer is the recheck, not one two hours away: a single long timer would miss
    // changes of the wall clock.
    EXPECT_EQ(time.nextDue(), ArmLeases::kClockRecheck);

    // Asleep for 2 h: monotonic time stood still, the wall clock did not. The wake re-reads it at once.
    clock.shift = 2h;
    leases.reevaluateClockTimes();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].why, LeaseEnd::Why::clockTimeReached);
    EXPECT_EQ(ends[0].what(), "10:00 reached");
    EXPECT_EQ(ends[0].notificationTitle(), "Tavrin disarmed: it is 10:00");

    // Set forward by hand with no wake: seen at the next look, within kClockRecheck.
    ASSERT_TRUE(add(LeaseRequest::Kind::untilTime, "12:00").ok);
    // The wall clock goes from 10:00 to 13:00, past the 12:00 asked for, though hardly any
    // monotonic time has passed.
    clock.shift += 3h;
    time.advance(ArmLeases::kClockRecheck);
    ASSERT_EQ(ends.size(), 2u);

    // Set back: the lease waits for the clock to read the time again, not for the span it had.
    clock.shift = 0s;
    ASSERT_TRUE(add(LeaseRequest::Kind::untilTime, "09:00").ok);
    // The clock now reads about 07:00. After 1 h 1 min it is about 08:01, so the lease holds
    // although its first span of under an hour has passed; another hour brings about 09:01 and the
    // end.
    clock.shift = -1h;
    time.advance(1h + 1min);
    EXPECT_EQ(ends.size(), 2u);
    time.advance(1h);
    EXPECT_EQ(ends.size(), 3u);
}

TEST_F(ArmLeasesTest, ProcessLeaseEndsWhenThePidExitsAndAGonePidIsRefused) {
    const auto grant = add(LeaseRequest::Kind::process, "4242");
    ASSERT_TRUE(grant.ok);
    EXPECT_EQ(grant.text, "while make (pid 4242) runs");
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed while make runs"});

    // Three refusals with three causes: 5151 is not running, 777 runs but gives no watch, and
    // "make" is not a number.
    const auto gone = add(LeaseRequest::Kind::process, "5151");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.text, "no process with pid 5151 is running");
    processes.unwatchable.insert(777);
    EXPECT_EQ(add(LeaseRequest::Kind::process, "777").text, "pid 777 cannot be watched");
    EXPECT_EQ(add(LeaseRequest::Kind::process, "make").text, "\"make\" is not a process id");
    EXPECT_EQ(arms, 1); // none of the refusals armed
    EXPECT_EQ(leases.size(), 1u);

    time.advance(2s);
    processes.exit(4242, time);
    // exit() only posts the callback, so the lease ends when this turn runs.
    time.drain();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].why, LeaseEnd::Why::processExited);
    EXPECT_EQ(ends[0].what(), "make (pid 4242) exited");
    EXPECT_EQ(ends[0].notificationTitle(), "Tavrin disarmed: make finished");
    EXPECT_TRUE(processes.watched.empty());

    // One whose name cannot be read (another user's, say) is named by its pid alone.
    processes.running[5000] = "";
    ASSERT_TRUE(add(LeaseRequest::Kind::process, "5000").ok);
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed while pid 5000 runs"});
    processes.exit(5000, time);
    time.drain();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].what(), "pid 5000 exited");
    EXPECT_EQ(ends[1].notificationTitle(), "Tavrin disarmed: pid 5000 finished");
    // No virtual time passes between the add and the exit, hence 0 s.
    EXPECT_EQ(ends[1].notificationBody(), "pid 5000 exited after 0 s. Closing the lid lets the computer sleep again.");
}

TEST_F(ArmLeasesTest, CallerLeaseEndsWithTheTasksStatusOrWhenTheCallerGoes) {
    auto make = addCaller("make", 4242);
    // With no task and pid 0 the lease has no command to name, so its text falls back to the
    // caller itself.
    auto agent = addCaller("", 0);
    EXPECT_TRUE(make->watching);
    EXPECT_EQ(leases.holdTexts(),
              (std::vector<std::string>{"Armed while make runs", "Armed while tavrinctl (pid 4200) runs"}));

    time.advance(2s);
    // The caller's event ends the lease within the call, with no drain needed.
    make->events.finished(0);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].why, LeaseEnd::Why::taskFinished);
    EXPECT_EQ(ends[0].what(), "make (pid 4242) exited with status 0");
    EXPECT_EQ(ends[0].notificationTitle(), "Tavrin disarmed: make finished");
    EXPECT_EQ(ends[0].notificationBody(),
              "make (pid 4242) exited with status 0 after 2 s. Closing the lid lets the computer sleep again.");
    EXPECT_FALSE(make->alive); // the caller's end is let go with its lease

    agent->events.gone();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].why, LeaseEnd::Why::callerGone);
    EXPECT_EQ(ends[1].what(), "tavrinctl (pid 4200) went away");
    EXPECT_TRUE(agent->endedReasons.empty()); // it left by itself: nobody to tell
}

TEST_F(ArmLeasesTest, OverlappingLeasesEndOneByOneAndADisarmEndsTheRestTellingCallers) {
    ASSERT_TRUE(add(LeaseRequest::Kind::forDuration, "10s").ok);
    ASSERT_TRUE(add(LeaseRequest::Kind::forDuration, "1h").ok);
    ASSERT_TRUE(add(LeaseRequest::Kind::process, "4242").ok);
    // Pid 4243 is not in the fake's running list, yet the lease is granted: a caller lease does
    // not depend on finding its task there.
    auto caller = addCaller("make", 4243);
    EXPECT_EQ(leases.size(), 4u);

    time.advance(10s);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(leases.size(), 3u);

    leases.endAll("Tavrin was disarmed");
    EXPECT_TRUE(leases.empty());
    EXPECT_EQ(caller->endedReasons, std::vector<std::string>{"Tavrin was disarmed"});
    EXPECT_FALSE(caller->alive);
    EXPECT_TRUE(processes.watched.empty());
    EXPECT_EQ(time.pendingTimers(), 0u);
    // Both ways a dropped lease could still speak up are tried: the exit of the watched process,
    // and two hours for the one-hour timer.
    processes.exit(4242, time);
    time.advance(2h);
    EXPECT_EQ(ends.size(), 1u); // nothing ended by a disarm reports an end of its own
}

TEST_F(ArmLeasesTest, RefusedArmAddsNothingAndLeavesTheOthersAlone) {
    ASSERT_TRUE(add(LeaseRequest::Kind::forDuration, "1h").ok);
    armRefusal = "the lid-sleep override was refused";
    const auto refused = add(LeaseRequest::Kind::process, "4242");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "the lid-sleep override was refused");
    EXPECT_TRUE(processes.watched.empty()); // its watch went with it
    // armRefusal is still set, but these texts name the bad value, which shows that the value is
    // checked before arming is tried.
    EXPECT_EQ(add(LeaseRequest::Kind::forDuration, "0s").text, "a duration must be longer than zero: \"0s\"");
    EXPECT_EQ(add(LeaseRequest::Kind::forDuration, "8d").text, "\"8d\" is longer than the 7 days a lease may last");
    EXPECT_EQ(add(LeaseRequest::Kind::untilTime, "25:00").text,
              "\"25:00\" is not a time of day (write it like 18:30, 24-hour)");
    EXPECT_EQ(arms, 2); // only the checked requests got as far as arming
    EXPECT_EQ(leases.size(), 1u);
    EXPECT_EQ(leases.holdTexts(), std::vector<std::string>{"Armed for 1:00 more"});
}

TEST_F(ArmLeasesTest, OutsideInputIsBoundedAndCleaned) {
    // 209 characters with a line break inside, standing for text that another process supplies.
    auto [request, line] = testing::callerLease("evil\nname" + std::string(200, 'x'), 0);
    ASSERT_TRUE(leases.add(std::move(request), [] { return std::string(); }).ok);
    const std::string task = leases.leases().at(0).task;
    EXPECT_EQ(task.find('\n'), std::string::npos);
    EXPECT_LE(task.size(), ArmLeases::kMaxTaskName + 3);

    // The caller lease above already takes one place, so 63 more fill the set. ASSERT matters
    // here: it leaves the test on a refusal, where EXPECT would loop for ever because the size
    // stops growing.
    while (leases.size() < ArmLeases::kMaxLeases) {
        ASSERT_TRUE(add(LeaseRequest::Kind::forDuration, "1h").ok);
    }
    const auto full = add(LeaseRequest::Kind::forDuration, "1h");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.text, "Tavrin already holds 64 leases; end one first");
}

TEST_F(ArmLeasesTest, NothingFiresOnceTheSetIsGone) {
    auto caller = std::make_shared<CallerLine>();
    {
        // The change callback is left empty, and the name lookup answers for every pid.
        ArmLeases scoped{{clock, time, &processes, [](int) { return std::optional<std::string>("make"); }},
                         {[this](const LeaseEnd& end) { ends.push_back(end); }, {}}};
        LeaseRequest request;
        request.kind = LeaseRequest::Kind::forDuration;
        request.value = "5s";
        ASSERT_TRUE(scoped.add(std::move(request), [] { return std::string(); }).ok);
        LeaseRequest process;
        process.kind = LeaseRequest::Kind::process;
        process.value = "4242";
        ASSERT_TRUE(scoped.add(std::move(process), [] { return std::string(); }).ok);
    }
    EXPECT_TRUE(processes.watched.empty());
    // Well past the 5 s lease. A timer that outlived the set would call into a destroyed object
    // here.
    time.advance(1min);
    EXPECT_TRUE(ends.empty());
}

} // namespace
} // namespace tavrin
