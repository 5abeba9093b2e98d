/*
 * Runs command-line tools through QProcess in two ways that share prepare() and exitOf(). start()
 * returns once the child is running, keeps the process in running_ and reports the exit through a
 * queued slot, so it needs a running event loop. run() blocks on a local process and never touches
 * running_. A tool that cannot be started is reported in the returned value, with Qt's error text.
 */
#include "platform/qt/QProcessToolRunner.h"

#include <QProcess>
#include <QStringList>

#include <csignal>

namespace tavrin {

namespace {

// No shell: the path and each argument reach the child as they are.
void prepare(QProcess& process, const ToolCommand& command) {
    QStringList arguments;
    for (const std::string& a : command.arguments) {
        arguments << QString::fromStdString(a);
    }
    process.setProgram(QString::fromStdString(command.path));
    process.setArguments(arguments);
    // With the null device as input, a tool that reads standard input sees end of file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // When output is captured it stays on QProcess's own pipe, from which exitOf() reads it after
    // the exit.
    if (!command.captureOutput) {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
}

ToolExit exitOf(QProcess& process, int pid, bool captured) {
    ToolExit exit;
    exit.pid = pid;
    if (process.exitStatus() == QProcess::CrashExit) {
        // QProcess does not report the signal; the platform's tools are ended by SIGKILL or crash.
        exit.signaled = true;
        // A signaled exit never carries status 0: a zero exit code is replaced by SIGKILL.
        exit.status = process.exitCode() != 0 ? process.exitCode() : SIGKILL;
    } else {
        exit.status = process.exitCode();
    }
    if (captured) {
        const QByteArray out = process.readAllStandardOutput();
        exit.standardOutput.assign(out.constData(), static_cast<std::size_t>(out.size()));
    }
    return exit;
}

} // namespace

QProcessToolRunner::QProcessToolRunner() = default;

QProcessToolRunner::~QProcessToolRunner() {
    for (auto& [raw, process] : running_) {
        // Disconnected before the kill so that the exit it causes does not queue a completion. The
        // wait is bounded at one second for each process.
        QObject::disconnect(process.get(), nullptr, this, nullptr);
        process->kill();
        process->waitForFinished(1000);
    }
}

ToolLaunch QProcessToolRunner::start(const ToolCommand& command, Completion onExit) {
    auto process = std::make_unique<QProcess>();
    prepare(*process, command);
    process->start(QIODevice::ReadOnly);
    // -1 waits without a time limit. On failure onExit is never called, and the process object
    // ends with this scope.
    if (!process->waitForStarted(-1)) {
        return ToolLaunch{0, process->errorString().toStdString()};
    }
    // Read while the process object still reports it, since QProcess gives 0 once the child has
    // ended; the slot gets its own copy.
    const int pid = static_cast<int>(process->processId());
    QProcess* raw = process.get();
    const bool captured = command.captureOutput;
    // Queued: the completion always runs on a later turn of the main loop, never inside start().
    QObject::connect(
        raw, &QProcess::finished, this,
        [this, raw, pid, captured, onExit = std::move(onExit)](int, QProcess::ExitStatus) {
            const auto it = running_.find(raw);
            if (it == running_.end()) {
                return;
            }
            const ToolExit exit = exitOf(*raw, pid, captured);
            // The entry leaves the map before onExit runs, so a callback may start another tool,
            // and the process object is left to Qt's deferred deletion.
            std::unique_ptr<QProcess> owned = std::move(it->second);
            running_.erase(it);
            owned.release()->deleteLater();
            onExit(exit);
        },
        Qt::QueuedConnection);
    // Adding the entry after connecting is soon enough, because the queued slot cannot run before
    // control returns to the event loop.
    running_.emplace(raw, std::move(process));
    return ToolLaunch{pid, ""};
}

ToolResult QProcessToolRunner::run(const ToolCommand& command) {
    QProcess process;
    prepare(process, command);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        return ToolResult{process.errorString().toStdString(), {}};
    }
    const int pid = static_cast<int>(process.processId());
    process.waitForFinished(-1);
    return ToolResult{std::nullopt, exitOf(process, pid, command.captureOutput)};
}

} // namespace tavrin
