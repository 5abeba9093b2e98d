/*
 * Two commands that ask the application over a channel to keep the machine armed. One sends a
 * single request, prints the reply's text and returns at once. The other starts a child process in
 * a held state, obtains a lease in the child's name on a channel that stays open, and only then
 * lets the child go. While the child runs, the same channel brings word that the lease ended or
 * the application left. After the child exits, its status is sent back on the channel and becomes
 * the exit status of the tool.
 */
#include "platform/sim/machine/SimChannelClient.h"
#include "tools/common/ChildCommand.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QJsonArray>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <poll.h>
#include <unistd.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// The application answers on its main thread; a healthy one does so in milliseconds.
constexpr auto replyTimeout = 10s;

// Both commands share this shape and leave the fields they don't use neutral: takeLease passes an
// empty task and pid 0, runCommand an empty value.
QJsonObject leaseMessage(const char* kind, const std::string& value, const std::string& task, int pid) {
    return QJsonObject{{"topic", "lease"},
                       {"kind", kind},
                       {"value", QString::fromStdString(value)},
                       {"task", QString::fromStdString(task)},
                       {"pid", pid}};
}

// Checks just the argument count and the keyword. The value travels as typed, so `lease for 90m`
// sends kind "for" with value "90m", and for `pid` the number goes in "value" while the "pid"
// field stays 0.
int takeLease(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0] != "for" && args[0] != "until" && args[0] != "pid")) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimChannelReply reply =
        SimChannelClient::request(*machine, leaseMessage(args[0].c_str(), args[1], "", 0), replyTimeout);
    if (!reply.answered) {
        return c.fail(reply.error);
    }
    // A reply without "ok" counts as a refusal too, because toBool() on a missing value gives
    // false.
    if (!reply.body.value("ok").toBool()) {
        return c.fail(reply.body.value("text").toString().toStdString());
    }
    c.out << reply.body.value("text").toString().toStdString() << "\n";
    return simExitOk;
}

// "/usr/bin/make" gives "make"; a name without a slash comes back unchanged.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Waits for the command while listening to the application: a message that the lease ended, or its going away,
// is told to the user and the command goes on. Returns whether the connection is still open.
bool followUntilExit(SimCommandContext& c, tools::ChildCommand& child, int channel, const std::string& task) {
    bool open = true;
    while (open && child.exitDescriptor() >= 0) {
        // The timeout of -1 blocks until either descriptor has something to say, so the loop uses
        // no time while both are quiet.
        pollfd fds[2] = {{child.exitDescriptor(), POLLIN, 0}, {channel, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue; // a signal passed on to the command
            }
            // Other poll errors end the listening, not the command: open is still true, and
            // runCommand goes on to wait for the child.
            break;
        }
        // The exit is looked at first. If a message is ready in the same round it stays unread,
        // and the caller can still report the status on the open channel.
        if (fds[0].revents != 0) {
            return open;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        const SimChannelReply message = SimChannelClient::receive(channel, 1s);
        if (!message.answered) {
            c.err << "tavrin-sim: the application went away; " << task
                  << " goes on without keeping the lid awake (a relaunch clears the override)\n";
            open = false;
        } else if (message.body.contains("ended")) {
            // The channel stays open after this message, so the loop continues and the final
            // status is still sent.
            c.err << "tavrin-sim: the lease for " << task << " ended ("
                  << message.body.value("ended").toString().toStdString() << "); " << task << " goes on\n";
        }
    }
    return open;
}

int runCommand(SimCommandContext& c, const std::vector<std::string>& args) {
    std::vector<std::string> command = args;
    // Only one leading "--" is dropped; a second one would be taken as the command's name.
    if (!command.empty() && command.front() == "--") {
        command.erase(command.begin());
    }
    if (command.empty()) {
        return simExitUsage;
    }
    const tools::ChildCommand::Found found = tools::ChildCommand::find(command.front());
    if (found.path.empty()) {
        c.err << "tavrin-sim: " << found.refusal << "\n";
        return found.status;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    // The lease message needs the child's pid, so the child has to exist before the lease is
    // requested. It is held until go(), which keeps the command from running before the lease is
    // granted.
    tools::ChildCommand child;
    std::string error;
    if (!child.start(found.path, command, error)) {
        return c.fail("cannot start " + command.front() + ": " + error);
    }
    // From here on a signal to stop is the command's: it ends it, held or running, and its status is reported.
    child.forwardSignals();
    const std::string task = baseName(command.front());
    int channel = -1;
    const SimChannelReply reply =
        SimChannelClient::hold(*machine, leaseMessage("caller", "", task, child.pid()), replyTimeout, channel);
    // A refusal can arrive on an opened channel, so the descriptor is closed here whenever hold()
    // has set it.
    if (!reply.answered || !reply.body.value("ok").toBool()) {
        child.abandon();
        if (channel >= 0) {
            ::close(channel);
        }
        return c.fail(reply.answered ? reply.body.value("text").toString().toStdString() : reply.error);
    }
    int status = 0;
    bool open = true;
    // Even when the command can't be run, the child is waited for and its status takes the normal
    // path below, which tells the application that the lease's task is over.
    if (!child.go(error)) {
        c.err << "tavrin-sim: cannot run " << command.front() << ": " << error << "\n";
        status = child.wait();
    } else {
        open = followUntilExit(c, child, channel, task);
        status = child.wait();
    }
    if (open && SimChannelClient::send(channel, QJsonObject{{"finished", status}})) {
        // The application closes its end once it has ended the lease.
        (void)SimChannelClient::receive(channel, replyTimeout);
    }
    ::close(channel);
    return status;
}

} // namespace

void addLeaseCommands(SimCommandRegistry& registry) {
    registry.add({{"lease"},
                  "for DURATION | until HH:MM | pid PID",
                  "arm with an end (90m, 18:30, a running process); print what holds it",
                  takeLease});
    registry.add({{"run"},
                  "[--] COMMAND [ARGUMENT...]",
                  "run a command with the machine armed until it exits; exit with its status",
                  runCommand});
}

} // namespace tavrin
