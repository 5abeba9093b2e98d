/*
 * Stands in for the power-related ports with objects that a unit test drives by hand. A test sets
 * public members, which the port's getters then return, and calls change() or message() to push an
 * event into the handler that the code under test handed over. Registrations share state with the
 * fake that made them through a shared_ptr or weak_ptr, so either side may be destroyed first.
 * FakeToolRunner also borrows a Scheduler by reference, which has to stay alive while tools are
 * started. Nothing here locks, so a fake should not be used from two threads at once.
 */
#pragma once

#include "Tavrin/ports/Alerts.h"
#include "Tavrin/ports/LidState.h"
#include "Tavrin/ports/PowerSources.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/ThermalState.h"
#include "Tavrin/ports/ToolRunner.h"
#include "Tavrin/ports/Workspace.h"
#include "platform/macshaped/RootDomain.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

// Keeps a flag true while the registration lives.
class FlagRegistration final : public Registration, public InterestNotification {
public:
    // Shares ownership of the flag, so the destructor can still write to it after the fake is
    // gone. The flag is not a count: with two registrations on one flag, ending either of them
    // sets it to false.
    explicit FlagRegistration(std::shared_ptr<bool> live) : live_(std::move(live)) { *live_ = true; }
    ~FlagRegistration() override { *live_ = false; }

private:
    std::shared_ptr<bool> live_;
};

// A thermal state the test sets; counts who watches it.
class FakeThermalState final : public ThermalState {
public:
    ThermalPressure pressure = ThermalPressure::nominal;
    // Drops back to 0 once the registrations are destroyed, because an Entry erases its own
    // handler.
    int observers() const { return static_cast<int>(handlers_->size()); }

    ThermalPressure current() override { return pressure; }
    std::unique_ptr<Registration> observeChanges(std::function<void(ThermalPressure)> onChange) override {
        // Ids only go up and are not reused, so destroying an old registration cannot erase a
        // handler added later.
        const int id = next_++;
        (*handlers_)[id] = std::move(onChange);
        return std::make_unique<Entry>(handlers_, id);
    }
    void change(ThermalPressure p) {
        // Stored before the handlers run, so a handler that calls current() already sees the new
        // value.
        pressure = p;
        // A handler may add or drop registrations, which could invalidate an iterator into the
        // live map, so the walk uses a copy. The count() test then skips handlers removed during
        // this round: if handler 0 destroys registration 1, handler 1 is not called. A handler
        // added meanwhile waits for the next change.
        const auto snapshot = *handlers_;
        for (const auto& [id, handler] : snapshot) {
            if (handlers_->count(id) != 0) {
                handler(p);
            }
        }
    }

private:
    using Handlers = std::map<int, std::function<void(ThermalPressure)>>;
    struct Entry final : Registration {
        Entry(std::weak_ptr<Handlers> handlers, int id) : handlers(std::move(handlers)), id(id) {}
        ~Entry() override {
            if (auto h = handlers.lock()) {
                h->erase(id);
            }
        }
        // Weak, so a registration that outlives the fake finds no map and its destructor does
        // nothing.
        std::weak_ptr<Handlers> handlers;
        int id;
    };
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    int next_ = 0;
};

// A lid the test opens and shuts; the controller reads it, the test tells it of changes.
struct FakeLidState final : LidState {
    std::optional<bool> closed = false;
    std::optional<bool> isLidClosed() const override { return closed; }
    std::unique_ptr<Registration> observeChanges(Handler) override { return nullptr; }
};

// Keeps two empty answers apart: nullopt in list means no information, an empty vector means no
// sources. There is room for one handler, so a second observeChanges() replaces the first.
class FakePowerSources final : public PowerSources {
public:
    std::optional<std::vector<Entry>> list = std::vector<Entry>{};
    std::optional<std::string> providing;
    // When false, observeChanges() returns null and leaves handler and observed as they were.
    bool canObserve = true;
    std::function<void()> handler;
    std::shared_ptr<bool> observed = std::make_shared<bool>(false);

    // An internal battery at percent of 100 and the matching providing source.
    void battery(int percent, bool onBattery) {
        list = std::vector<Entry>{Description{{"Type", std::string("InternalBattery")},
                                              {"Current Capacity", std::int64_t{percent}},
                                              {"Max Capacity", std::int64_t{100}}}};
        providing = onBattery ? "Battery Power" : "AC Power";
    }
    // The charge cannot be read while the providing source stays known.
    void unreadableCharge(bool onBattery) {
        list = std::nullopt;
        providing = onBattery ? "Battery Power" : "AC Power";
    }

    std::optional<std::vector<Entry>> sources() const override { return list; }
    std::optional<std::string> providingPowerSourceType() const override { return providing; }
    std::unique_ptr<Registration> observeChanges(std::function<void()> onChange) override {
        if (!canObserve) {
            return nullptr;
        }
        handler = std::move(onChange);
        return std::make_unique<FlagRegistration>(observed);
    }
    void change() {
        // The handler stays stored after its registration ends; the flag is what stops delivery.
        if (*observed && handler) {
            handler();
        }
    }
};

// Scripted tools: each start() takes the next script entry. Exits are delivered through the scheduler.
class FakeToolRunner final : public ToolRunner {
public:
    // Describes what one start() does. launchError wins over the other fields, and hangs makes
    // status and runsFor irrelevant.
    struct Script {
        std::optional<std::string> launchError; // set: the launch fails with this text
        int status = 0;
        bool hangs = false; // never exits
        std::chrono::microseconds runsFor{0};
    };
    explicit FakeToolRunner(Scheduler& scheduler) : scheduler_(scheduler) {}

    std::deque<Script> scripts;
    std::vector<ToolCommand> runs;
    int nextPid = 500;

    // Records the command before looking at the script, so failed launches appear in runs too. An
    // empty queue acts like a default Script: the launch succeeds and an exit with status 0 is
    // scheduled without delay. With scripts {launchError "x"} and {status 1}, the first call
    // returns pid 0 and "x", the second returns pid 500 and schedules an exit with status 1; the
    // failure uses up no pid.
    ToolLaunch start(const ToolCommand& command, Completion onExit) override {
        runs.push_back(command);
        Script script = scripts.empty() ? Script{} : scripts.front();
        if (!scripts.empty()) {
            scripts.pop_front();
        }
        if (script.launchError) {
            return ToolLaunch{0, *script.launchError};
        }
        const int pid = nextPid++;
        if (!script.hangs) {
            // Captures copies and not the runner itself, so an exit that is already scheduled can
            // still be delivered after the runner is destroyed.
            scheduler_.after(script.runsFor, [onExit, pid, status = script.status] {
                onExit(ToolExit{pid, status, false, ""});
            });
        }
        return ToolLaunch{pid, ""};
    }
    // Leaves the script queue alone: the result is a default one whatever the scripts say.
    ToolResult run(const ToolCommand& command) override {
        runs.push_back(command);
        return ToolResult{};
    }

private:
    Scheduler& scheduler_;
};

// A root domain with registry properties and general-interest messages.
class RegistryRootDomain final : public RootDomain {
public:
    std::map<std::string, RegistryValue> properties;
    bool canObserve = true;
    std::function<void(std::uint32_t)> handler;
    std::shared_ptr<bool> observed = std::make_shared<bool>(false);
    // Begins at 1 and matchingService() does not raise it, so balanced retain() and release()
    // calls bring it back to 1. The service argument is ignored; one count covers all handles.
    int references = 1;

    IoService matchingService(const char*) override { return 7; }
    KernReturn open(IoService, std::uint32_t, IoConnect& connection) override {
        connection = 9;
        return kKernSuccess;
    }
    KernReturn callScalarMethod(IoConnect, std::uint32_t, const std::uint64_t*, std::uint32_t) override {
        return kKernSuccess;
    }
    void close(IoConnect) override {}
    void release(IoService) override { --references; }
    SignalSafeScalarCall signalSafeScalarCall() const override { return nullptr; }

    void retain(IoService) override { ++references; }
    std::optional<RegistryValue> property(IoService, const std::string& key) override {
        const auto it = properties.find(key);
        if (it == properties.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    std::unique_ptr<InterestNotification> addGeneralInterest(IoService,
                                                             std::function<void(std::uint32_t)> onMessage) override {
        if (!canObserve) {
            return nullptr;
        }
        handler = std::move(onMessage);
        return std::make_unique<FlagRegistration>(observed);
    }
    void message(std::uint32_t type) {
        if (*observed && handler) {
            handler(type);
        }
    }
};

// Answers from two independent maps keyed by pid, so a process can have a path without a bundle
// identifier.
class FakeWorkspace final : public Workspace {
public:
    std::map<int, std::string> bundleIDs;
    std::map<int, std::string> paths;

    std::unique_ptr<Registration> observe(Event, std::function<void()>) override { return nullptr; }
    std::optional<std::string> runningApplicationBundleIdentifier(int pid) const override {
        const auto it = bundleIDs.find(pid);
        // The explicit optional gives both branches a common type, which nullopt and a plain
        // string do not have.
        return it == bundleIDs.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> processExecutablePath(int pid) const override {
        const auto it = paths.find(pid);
        return it == paths.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool openURL(const std::string&) override { return true; }
};

class FakeAlerts final : public Alerts {
public:
    // Entry i here and entry i of windows come from the same call. The window pointers are not
    // owned and may be null.
    std::vector<Alert> shown;
    std::vector<QWidget*> windows;
    void showAlert(const Alert& alert, QWidget* window) override {
        shown.push_back(alert);
        windows.push_back(window);
    }
};

} // namespace tavrin::testing
