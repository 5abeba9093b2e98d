#include "platform/sim/power/SimToolRunner.h"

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

    // One run as the machine recorded it, with the handler that stands for its tool.
    struct Run {
        SimToolOutcome outcome;
        Handler handler;
        int pid = 0;
    };

    Handler handler(const std::string& path) {
        std::lock_guard lock(mutex);
        const auto it = handlers.find(path);
        return it == handlers.end() ? Handler() : it->second;
    }
    Run begin(const ToolCommand& command) {
        Run run{{}, handler(command.path), 0};
        run.outcome = device.beginRun(command.path, command.arguments, bool(run.handler), run.pid);
        return run;
    }
    // How a run that did not hang exits: as scripted, else as its handler answers; output only when captured.
    static ToolExit exitOf(const ToolCommand& command, const Run& run) {
        ToolExit exit{run.pid, run.outcome.status, false, ""};
        if (!run.outcome.scripted && run.handler) {
            exit = run.handler(command);
            exit.pid = run.pid;
        }
        if (!command.captureOutput) {
            exit.standardOutput.clear();
        }
        return exit;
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
    const State::Run run = state_->begin(command);
    if (run.outcome.kind == SimToolOutcome::Kind::launchFailure) {
        return ToolLaunch{0, run.outcome.error};
    }
    if (run.outcome.kind == SimToolOutcome::Kind::hang) {
        return ToolLaunch{run.pid, ""};
    }
    // Held weakly: an exit that comes due after the runner is gone is dropped.
    std::weak_ptr<State> weak = state_;
    auto deliver = [weak, exit = State::exitOf(command, run), onExit = std::move(onExit)] {
        if (auto state = weak.lock()) {
            onExit(exit);
        }
    };
    later(std::chrono::seconds(run.outcome.runsForSeconds), std::move(deliver));
    return ToolLaunch{run.pid, ""};
}

ToolResult SimToolRunner::run(const ToolCommand& command) {
    // Held for the whole run: the runner may be destroyed on another thread while this one waits out a hang.
    const std::shared_ptr<State> state = state_;
    const State::Run run = state->begin(command);
    if (run.outcome.kind == SimToolOutcome::Kind::launchFailure) {
        return ToolResult{run.outcome.error, {}};
    }
    state->waitOut(run.outcome);
    if (run.outcome.kind == SimToolOutcome::Kind::hang) {
        // The runner went away while the tool hung: report it as killed, as a terminated child would be.
        return ToolResult{std::nullopt, ToolExit{run.pid, 9, true, ""}};
    }
    return ToolResult{std::nullopt, State::exitOf(command, run)};
}

} // namespace tavrin
