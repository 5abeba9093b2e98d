#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/power/SimToolsDevice.h"

#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/ToolRunner.h"

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace tavrin {

// Runs the simulated MacBook's tools: no child process is started. Each run is recorded and takes its outcome from
// the tool's script (exit status, launch failure, a hang); without a script, a handler registered for the path
// stands for the tool, else the machine's default (exit 0 for the tools it has). Completions of start() come on a
// later turn of the main loop: through the given scheduler, or Qt timers on the main thread without one.
class SimToolRunner final : public ToolRunner {
public:
    // Stands for a tool: receives the command and returns how it exits (the pid is filled in by the runner). Runs
    // on the thread that started the tool; it should return promptly.
    using Handler = std::function<ToolExit(const ToolCommand& command)>;

    explicit SimToolRunner(std::shared_ptr<SimMachine> machine, Scheduler* mainScheduler = nullptr);
    ~SimToolRunner() override;

    // Any thread. Replaces the handler of that path; an empty handler removes it.
    void registerHandler(const std::string& path, Handler handler);

    ToolLaunch start(const ToolCommand& command, Completion onExit) override;
    ToolResult run(const ToolCommand& command) override;

private:
    struct State;
    void later(std::chrono::seconds delay, std::function<void()> fn);

    std::shared_ptr<State> state_;
    Scheduler* scheduler_;
    // Context of the Qt timers when there is no scheduler; pending completions die with it.
    std::unique_ptr<QObject> context_;
};

} // namespace tavrin
