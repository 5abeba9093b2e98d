#pragma once

#include "watchdog/WatchdogClock.h"
#include "watchdog/WatchdogHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

// The watchdog's world on one virtual timeline: a process table, a pid file, the relaunch history and the log.
// Sleeping and waiting for an exit move the timeline on and run the events that fall due.
class FakeWatchdogWorld final : public WatchdogClock, public WatchdogHost {
public:
    using us = std::chrono::microseconds;
    static constexpr const char* appPath = "/Applications/Tavrin.app/Contents/MacOS/Tavrin";
    static constexpr std::int32_t watchdogPid = 4242;

    // Virtual seconds since the run started.
    double t() const { return std::chrono::duration<double>(now_).count(); }
    std::chrono::system_clock::time_point wallAt(double seconds) const {
        return wallOrigin_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(toUs(seconds));
    }

    // Runs fn at virtual second `seconds` (or at once if that is past when the timeline next moves).
    void at(double seconds, std::function<void()> fn) { events_.emplace(toUs(seconds), std::move(fn)); }
    void after(double seconds, std::function<void()> fn) { events_.emplace(now_ + toUs(seconds), std::move(fn)); }

    // A running process; it dies at diesAfter seconds from now, or never.
    void spawn(std::int32_t pid, std::optional<double> diesAfter = std::nullopt, std::string exe = appPath) {
        Process p{std::move(exe), std::nullopt};
        if (diesAfter) {
            p.deathAt = now_ + toUs(*diesAfter);
        }
        processes_[pid] = std::move(p);
    }
    // Like the application: spawns, writes its pid file at once, and exits after `lives` seconds, removing the pid
    // file when the exit is clean.
    void startApp(std::int32_t pid, double lives, bool clean) {
        spawn(pid, lives);
        writePidFile(pid);
        if (clean) {
            after(lives, [this] { removePidFileNow(); });
        }
    }

    void writePidFile(std::int32_t pid, std::string exe = appPath) {
        pidFile_ = PidFileState{true, PidFileRecord{pid, std::move(exe)}, wallNow()};
    }
    void writeGarbagePidFile() { pidFile_ = PidFileState{true, std::nullopt, wallNow()}; }
    void removePidFileNow() { pidFile_ = PidFileState{}; }
    void setPidFileModified(std::optional<std::chrono::system_clock::time_point> when) {
        pidFileModifiedKnown_ = when.has_value();
        if (when) {
            pidFile_.modified = *when;
        }
    }
    void setBootTime(std::optional<std::chrono::system_clock::time_point> when) { boot_ = when; }
    void setHistory(std::vector<RelaunchTime> history) { history_ = std::move(history); }
    bool pidFilePresent() const { return pidFile_.exists; }

    // What relaunch() does and returns; by default it starts nothing and reports success.
    std::function<bool()> onRelaunch = [] { return true; };

    // Observations.
    struct Line {
        double t;
        std::string text;
    };
    std::vector<Line> logs;
    std::vector<double> reads;
    std::vector<std::pair<double, std::int32_t>> waits;
    std::vector<double> relaunches;
    std::vector<std::vector<RelaunchTime>> saves;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Line& l : logs) {
            out.push_back(l.text);
        }
        return out;
    }

    // WatchdogClock
    std::chrono::system_clock::time_point wallNow() override { return wallAt(t()); }
    std::chrono::steady_clock::time_point steadyNow() override {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(now_));
    }
    void sleepFor(std::chrono::milliseconds d) override { advanceTo(now_ + d); }
    void waitForExit(std::int32_t pid) override {
        waits.emplace_back(t(), pid);
        if (!alive(pid)) {
            return;
        }
        const Process& p = processes_.at(pid);
        if (!p.deathAt) {
            ADD_FAILURE() << "waiting for pid " << pid << ", which never exits";
            return;
        }
        advanceTo(*p.deathAt);
    }

    // WatchdogHost
    std::int32_t ownPid() override { return watchdogPid; }
    void log(std::string_view message) override { logs.push_back({t(), std::string(message)}); }
    std::optional<PidFileRecord> readPidFile() override {
        reads.push_back(t());
        return pidFile_.exists ? pidFile_.record : std::nullopt;
    }
    bool pidFileExists() override { return pidFile_.exists; }
    std::optional<std::chrono::system_clock::time_point> pidFileModified() override {
        if (!pidFile_.exists || !pidFileModifiedKnown_) {
            return std::nullopt;
        }
        return pidFile_.modified;
    }
    void removePidFile() override { removePidFileNow(); }
    bool isLiveTavrin(const PidFileRecord& record) override {
        if (!alive(record.pid)) {
            return false;
        }
        const std::string& exe = processes_.at(record.pid).exe;
        return record.executablePath.empty() ? exe.ends_with("/Tavrin") : exe == record.executablePath;
    }
    std::optional<std::chrono::system_clock::time_point> bootTime() override { return boot_; }
    std::vector<RelaunchTime> loadHistory() override { return history_; }
    void saveHistory(const std::vector<RelaunchTime>& history) override {
        saves.push_back(history);
        history_ = history;
    }
    bool relaunch() override {
        relaunches.push_back(t());
        return onRelaunch();
    }

private:
    struct Process {
        std::string exe;
        std::optional<us> deathAt;
    };
    struct PidFileState {
        bool exists = false;
        std::optional<PidFileRecord> record;
        std::chrono::system_clock::time_point modified{};
    };

    static us toUs(double seconds) { return us(static_cast<std::int64_t>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5))); }

    bool alive(std::int32_t pid) const {
        auto it = processes_.find(pid);
        return it != processes_.end() && (!it->second.deathAt || now_ < *it->second.deathAt);
    }

    void advanceTo(us end) {
        while (!events_.empty() && events_.begin()->first <= end) {
            auto node = events_.extract(events_.begin());
            now_ = std::max(now_, node.key());
            node.mapped()();
        }
        now_ = std::max(now_, end);
    }

    std::chrono::system_clock::time_point wallOrigin_{std::chrono::seconds(1'800'000'000)};
    us now_{0};
    std::multimap<us, std::function<void()>> events_;
    std::map<std::int32_t, Process> processes_;
    PidFileState pidFile_;
    bool pidFileModifiedKnown_ = true;
    std::optional<std::chrono::system_clock::time_point> boot_ = wallOrigin_ - std::chrono::hours(1);
    std::vector<RelaunchTime> history_;
};

} // namespace tavrin::testing
