#pragma once

#include "Tavrin/ports/ToolRunner.h"

#include <QObject>

#include <map>
#include <memory>

class QProcess;

namespace tavrin {

// Runs tools as real child processes with QProcess. start() keeps each process object until its exit has been
// handed to the main thread; run() uses a process of the calling (background) thread and waits on it.
// Destroying the runner kills tools that are still running.
class QProcessToolRunner final : public QObject, public ToolRunner {
public:
    QProcessToolRunner();
    ~QProcessToolRunner() override;

    ToolLaunch start(const ToolCommand& command, Completion onExit) override;
    ToolResult run(const ToolCommand& command) override;

private:
    std::map<QProcess*, std::unique_ptr<QProcess>> running_;
};

} // namespace tavrin
