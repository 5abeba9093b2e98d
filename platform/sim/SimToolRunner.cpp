#include "platform/sim/SimToolRunner.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tavrin {

struct SimToolRunner::State {
    explicit State(std::shared_ptr<SimMachine> machine) : device(std::move(machine)) {}

    SimToolsDevice device;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Handler> handlers;

    Handler handler(const std::string& path) {
        std::lock_guard lock(mutex);
        const auto it = handlers.find(path);
        return it == handlers.end() ? Handler() : it->second;
    }
    // Blocks a background caller for the tool's run time; a hang lasts until the runner goes away.
    void waitOut(const SimToolOutcome& outcome) {
        std::unique_lock lock(mutex);
        if (outcome.kind == SimToolOutcome::Kind::hang) {
            stopped.wait(lock, [this] { return stopping; });
        } else if (outcome.runsForSeconds > 0) {
            stopped.wait_for(lock, std::chrono::seconds(outcome.runsForSeconds), [this] { return stopping; });
        }
    }
};

SimToolRunner::SimToolRunner(std::shared_ptr<SimMachine> machine, Scheduler* mainScheduler)
    : state_(std::make_shared<State>(std::move(machine))), scheduler_(mainScheduler),
      context_(mainScheduler != nullptr ? nullptr : std::make_unique<QObject>()) {}

void SimToolRunner::later(std::chrono::seconds delay, std::function<void()> fn) {
    if (scheduler_ != nullptr) {
        if (delay.count() > 0) {
            scheduler_->after(delay, std::move(fn));
        } else {
            scheduler_->post(std::move(fn));
        }
        return;
    }
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(delay), context_.get(), std::move(fn));
}

SimToolRunner::~SimToolRunner() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
}

void SimToolRunner::registerHandler(const std::string& path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    if (handler) {
        state_->handlers[path] = std::move(handler);
    } else {
        state_->handlers.erase(path);
    }
}

ToolLaunch SimToolRunner::start(const ToolCommand& command, Completion onExit) {
    const Handler handler = state_->handler(command.path);
    int pid = 0;
    const SimToolOutcome outcome = state_->device.beginRun(command.path, command.arguments, bool(handler), pid);
    if (outcome.kind == SimToolOutcome::Kind::launchFailure) {
        return ToolLaunch{0, outcome.error};
    }
    if (outcome.kind == SimToolOutcome::Kind::hang) {
        return ToolLaunch{pid, ""};
    }
    ToolExit exit{pid, outcome.status, false, ""};
    if (!outcome.scripted && handler) {
        exit = handler(command);
        exit.pid = pid;
    }
    if (!command.captureOutput) {
        exit.standardOutput.clear();
    }
    // Held weakly: an exit that comes due after the runner is gone is dropped.
    std::weak_ptr<State> weak = state_;
    auto deliver = [weak, exit, onExit = std::move(onExit)] {
        if (auto state = weak.lock()) {
            onExit(exit);
        }
    };
    later(std::chrono::seconds(outcome.runsForSeconds), std::move(deliver));
    return ToolLaunch{pid, ""};
}

ToolResult SimToolRunner::run(const ToolCommand& command) {
    // Held for the whole run: the runner may be destroyed on another thread while this one waits out a hang.
    const std::shared_ptr<State> state = state_;
    const Handler handler = state->handler(command.path);
    int pid = 0;
    const SimToolOutcome outcome = state->device.beginRun(command.path, command.arguments, bool(handler), pid);
    if (outcome.kind == SimToolOutcome::Kind::launchFailure) {
        return ToolResult{outcome.error, {}};
    }
    state->waitOut(outcome);
    if (outcome.kind == SimToolOutcome::Kind::hang) {
        // The runner went away while the tool hung: report it as killed, as a terminated child would be.
        return ToolResult{std::nullopt, ToolExit{pid, 9, true, ""}};
    }
    ToolExit exit{pid, outcome.status, false, ""};
    if (!outcome.scripted && handler) {
        exit = handler(command);
        exit.pid = pid;
    }
    if (!command.captureOutput) {
        exit.standardOutput.clear();
    }
    return ToolResult{std::nullopt, exit};
}

} // namespace tavrin
