#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrin::tools {

// The command a "run" tool keeps the machine awake for (tavrinctl run, tavrin-sim run): found on PATH first, then
// started held (forked, waiting before exec) so its pid is known before the lease is asked for, then let go with
// this process's standard input, output and error. One per process.
class ChildCommand {
public:
    // The shell's statuses for a command that cannot be run.
    static constexpr int kNotFoundStatus = 127;
    static constexpr int kNotExecutableStatus = 126;

    struct Found {
        std::string path;    // empty when it cannot be run
        std::string refusal; // then why, in one line
        int status = 0;      // and the status to exit with (kNotFoundStatus, kNotExecutableStatus)
    };
    // Looks name up as a shell would: a name with a slash as it is, else along PATH.
    static Found find(const std::string& name);

    ChildCommand() = default;
    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;
    // A child still held is let go of without running anything.
    ~ChildCommand();

    // Forks a child that waits to run path with arguments (arguments[0] is the name it sees). False and the reason
    // when it cannot be made.
    bool start(const std::string& path, const std::vector<std::string>& arguments, std::string& error);
    // Lets it run. False and the reason when the exec failed; the child has then exited with kNotFoundStatus.
    bool go(std::string& error);
    // Ends a held child without running anything, and reaps it.
    void abandon();

    pid_t pid() const { return pid_; }
    // Readable once the child has exited, for a poll loop or a socket notifier; -1 when the system cannot say.
    int exitDescriptor() const { return exitFd_; }
    // Waits for it and reaps it: its exit status, or 128 + the signal that ended it.
    int wait();

    // While it runs: SIGINT and SIGQUIT, which the terminal sends to the child as well, are ignored here, and
    // SIGTERM and SIGHUP sent to this process are passed on to it, so that it ends and its status is reported.
    void forwardSignals();

private:
    pid_t pid_ = -1;
    int goFd_ = -1;    // write end: a byte lets the child exec, closing it unwritten ends it
    int errorFd_ = -1; // read end: the exec's errno, or end of file once the exec happened
    int exitFd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace tavrin::tools
