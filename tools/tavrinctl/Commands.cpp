/*
 * Parses the tavrinctl command line and carries out one command by calling Tavrin through a
 * Transport. runCommandLine fills an Invocation, checks the operands against the kCommands entry
 * and only then creates the transport and calls the command's function. Most commands send one
 * request and let finish turn the reply into output and an exit status. run is the exception: it
 * starts a child process, holds a lease for it and waits until it exits.
 */
#include "tools/tavrinctl/Commands.h"

#include "tools/common/ChildCommand.h"
#include "tools/tavrinctl/ExitStatus.h"

#include "Tavrin/leases/LeaseTerms.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "unknown"
#endif

namespace tavrinctl {

namespace {

// --quiet silences this function only; errors and notifications do not pass through it.
void print(const Invocation& invocation, const std::string& text) {
    if (!invocation.quiet && !text.empty()) {
        std::fprintf(invocation.out, "%s\n", text.c_str());
    }
}

// The answer itself: printed, and with --notify also shown as a notification.
void announce(const Invocation& invocation, const std::string& text) {
    // print applies --quiet by itself, so with both --quiet and --notify the answer appears only
    // as a notification.
    print(invocation, text);
    if (invocation.notify && !text.empty()) {
        invocation.notify(text);
    }
}

// Errors go to the error stream even with --quiet. The notification carries the text without the
// program's name in front.
void announceError(const Invocation& invocation, const std::string& text) {
    std::fprintf(invocation.err, "tavrinctl: %s\n", text.c_str());
    if (invocation.notify && !text.empty()) {
        invocation.notify(text);
    }
}

// The exit status of a reply to a command that changes or reads nothing more than it says.
int finish(const Invocation& invocation, const Reply& reply) {
    // The cases return instead of sharing a default, so refused and failed fall out of the switch
    // to the common exit with kExitRefused.
    switch (reply.outcome) {
    case Reply::Outcome::answered:
        announce(invocation, reply.text);
        return kExitDone;
    case Reply::Outcome::notRunning:
        announceError(invocation, reply.text);
        return kExitNotRunning;
    case Reply::Outcome::refused:
    case Reply::Outcome::failed:
        break;
    }
    announceError(invocation, reply.text);
    return kExitRefused;
}

// Serves the commands whose request has no arguments. start says whether Tavrin may be started to
// answer it.
int action(const Invocation& invocation, Transport& transport, const char* method, bool start) {
    return finish(invocation, transport.call(Request{method, {}, start}));
}

// The options that give an arm its end, and the method each asks for.
struct EndOption {
    const char* option;
    const char* method;
};
constexpr std::array<EndOption, 3> kEndOptions{{
    {"--for", "ArmFor"},
    {"--until", "ArmUntil"},
    {"--pid", "ArmWhileProcess"},
}};

int arm(const Invocation& invocation, Transport& transport) {
    // Without an end option the plain Arm method is called, and the arm gets no end from here.
    if (invocation.endOption.empty()) {
        return action(invocation, transport, "Arm", true);
    }
    for (const EndOption& end : kEndOptions) {
        if (invocation.endOption != end.option) {
            continue;
        }
        // Durations and times travel as typed: "--for 2h" calls ArmFor with the string "2h". A bad
        // one is therefore refused by the application and exits as refused, while a bad PID is
        // caught here as a usage error.
        QVariant value = QString::fromStdString(invocation.endValue);
        if (invocation.endOption == "--pid") {
            // The bus takes a number; what is not one is refused here, in the words the application would use.
            const auto pid = tavrin::LeaseTerms::parsePid(invocation.endValue);
            if (!pid.value) {
                std::fprintf(invocation.err, "tavrinctl: %s\n", pid.refusal.c_str());
                return kExitUsage;
            }
            // The cast fixes the type inside the QVariant to an unsigned integer, which decides
            // how the argument is typed on the bus.
            value = QVariant::fromValue(static_cast<uint>(*pid.value));
        }
        return finish(invocation, transport.call(Request{end.method, {value}, true}));
    }
    // Reached only with an option outside the table, which runCommandLine does not store.
    return kExitUsage;
}

// Gives "make" for both "/usr/bin/make" and "make"; the result names the lease and appears in
// messages.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs the command with the machine armed until it exits, and exits with its status. A command that cannot be
// run arms nothing; one that runs goes on even when its lease ends early (that is told on stderr).
int run(const Invocation& invocation, Transport& transport) {
    const std::vector<std::string>& command = invocation.operands;
    const tavrin::tools::ChildCommand::Found found = tavrin::tools::ChildCommand::find(command.front());
    // The command is looked up before anything is started, and the exit status for a failed lookup
    // comes from the lookup itself.
    if (found.path.empty()) {
        std::fprintf(invocation.err, "tavrinctl: %s\n", found.refusal.c_str());
        return found.status;
    }
    tavrin::tools::ChildCommand child;
    std::string error;
    // The child process exists from here on, but the command waits for go. That order is needed
    // because the lease is taken for the child's PID, yet the command must not run before the
    // machine is armed.
    if (!child.start(found.path, command, error)) {
        std::fprintf(invocation.err, "tavrinctl: cannot start %s: %s\n", command.front().c_str(), error.c_str());
        return kExitRefused;
    }
    // From here on a signal to stop is the command's: it ends it, held or running, and its status is reported.
    child.forwardSignals();
    const std::string task = baseName(command.front());
    Reply reply;
    const std::unique_ptr<HeldLease> lease = transport.hold(task, child.pid(), reply);
    // Without a lease the held child is given up, so the command never runs unarmed. reply then
    // holds the reason.
    if (!lease) {
        child.abandon();
        return finish(invocation, reply);
    }
    if (!child.go(error)) {
        std::fprintf(invocation.err, "tavrinctl: cannot run %s: %s\n", command.front().c_str(), error.c_str());
        // The child still has to be waited for when the command could not be run. Its status is
        // passed to the lease and becomes the exit status.
        const int status = child.wait();
        lease->finished(status);
        return status;
    }
    std::FILE* err = invocation.err;
    // The callback copies the stream pointer and the task name, so it does not depend on local
    // variables of this function.
    lease->onEndedEarly = [err, task](const std::string& reason) {
        std::fprintf(err, "tavrinctl: the lease for %s ended (%s); %s goes on\n", task.c_str(), reason.c_str(),
                     task.c_str());
    };
    // The event loop lets Qt deliver events while the command runs, which a plain blocking wait
    // would not. It ends when the child's exit descriptor becomes readable. QEventLoop needs a
    // QCoreApplication to exist by now. Without a descriptor the code goes straight to wait.
    if (child.exitDescriptor() >= 0) {
        QEventLoop loop;
        QSocketNotifier exited(child.exitDescriptor(), QSocketNotifier::Read);
        QObject::connect(&exited, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The lease is told only after wait has returned, so it lives as long as the command and gets
    // the final status.
    const int status = child.wait();
    lease->finished(status);
    return status;
}

// Nothing to disarm when Tavrin is not running (its locks end with it), so it is not started for that.
int disarm(const Invocation& invocation, Transport& transport) {
    return action(invocation, transport, "Disarm", false);
}

int toggle(const Invocation& invocation, Transport& transport) {
    return action(invocation, transport, "Toggle", true);
}

// Like systemctl is-active: 0 when armed, 3 otherwise (disarmed, a restore pending, not running).
int status(const Invocation& invocation, Transport& transport) {
    // Asking for the state must not start Tavrin, so both requests here pass false.
    const Reply reply = transport.call(Request{"Status", {}, false});
    switch (reply.outcome) {
    case Reply::Outcome::answered:
        announce(invocation, reply.text);
        // The second request is made only when its lines would be shown. Its outcome is not looked
        // at: a reply without lines prints nothing and leaves the exit status alone.
        if (reply.state == "armed" && !invocation.quiet) {
            // What holds the arm, one line each; an older Tavrin without leases answers nothing usable here.
            for (const std::string& line : transport.call(Request{"Leases", {}, false}).lines) {
                print(invocation, "  " + line);
            }
        }
        return reply.state == "armed" ? kExitDone : kExitNotRunning;
    case Reply::Outcome::notRunning:
        // Not running is a valid answer here, so it goes to standard output and obeys --quiet,
        // unlike the same outcome in finish.
        announce(invocation, "Tavrin is not running.");
        return kExitNotRunning;
    case Reply::Outcome::refused:
    case Reply::Outcome::failed:
        break;
    }
    return finish(invocation, reply);
}

bool isTavrinUrl(std::string_view url) {
    return QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))
        .startsWith(QLatin1String("tavrin:"), Qt::CaseInsensitive);
}

int open(const Invocation& invocation, Transport& transport) {
    // at(0) relies on the operand count of 1 in kCommands, which runCommandLine has checked by
    // now.
    const std::string& url = invocation.operands.at(0);
    if (!isTavrinUrl(url)) {
        std::fprintf(invocation.err, "tavrinctl: open takes a tavrin: URL (tavrin://arm), not \"%s\"\n", url.c_str());
        return kExitUsage;
    }
    return finish(invocation, transport.call(Request{"OpenURL", {QString::fromStdString(url)}, true}));
}

// The number is the exact count of operands, or kTakesCommand when all further words belong to the
// command to run. The synopsis also serves the error text, as in "open takes one URL".
constexpr std::array<Command, 6> kCommands{{
    {"arm", "[--for 2h | --until 18:30 | --pid PID]", 0,
     "arm Tavrin (starting it when it is not running); with an end, until then", arm},
    {"disarm", "", 0, "disarm Tavrin", disarm},
    {"toggle", "", 0, "arm when disarmed, disarm when armed (starting Tavrin when needed)", toggle},
    {"status", "", 0, "print the state; exit 0 when armed, 3 when not", status},
    {"open", "URL", 1, "carry out a tavrin: URL (tavrin://arm, tavrin://disarm, tavrin://toggle)", open},
    {"run", "[--] COMMAND [ARGUMENT]...", kTakesCommand,
     "run COMMAND with Tavrin armed until it exits; exit with its status", run},
}};

void printHelp(std::FILE* out) {
    std::fprintf(out, "Usage: tavrinctl [OPTION]... COMMAND [OPERAND]...\n"
                      "Arms, disarms or asks Tavrin, which keeps the laptop awake with its lid closed.\n"
                      "\n"
                      "Commands:\n");
    for (const Command& command : kCommands) {
        // The space is added only when there are operands, so "disarm" is printed without a
        // trailing blank.
        const std::string synopsis =
            std::string(command.name) + (*command.operands != '\0' ? " " : "") + command.operands;
        std::fprintf(out, "  %s\n      %s\n", synopsis.c_str(), command.summary);
    }
    std::fprintf(out, "\n"
                      "Options:\n"
                      "  -q, --quiet    print nothing on standard output\n"
                      "  -n, --notify   also show the answer as a desktop notification\n"
                      "  -h, --help     show this help and exit\n"
                      "  -V, --version  show the version and exit\n"
                      "\n"
                      "Exit status: 0 done (status: armed), 1 refused (the reason on standard error), 2 wrong\n"
                      "usage, 3 Tavrin is not running or could not be started (status: not armed); run exits with\n"
                      "its command's status (128 + n after signal n, 127 when it cannot be found).\n"
                      "\n"
                      "Example, for an agent that should keep working with the lid shut and let the laptop sleep\n"
                      "once it is done:\n"
                      "  tavrinctl run -- my-agent --task nightly\n");
}

int usageError(std::FILE* err, const std::string& what) {
    std::fprintf(err, "tavrinctl: %s\nTry 'tavrinctl --help' for more information.\n", what.c_str());
    return kExitUsage;
}

} // namespace

// The span points into a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const Command> commands() {
    return kCommands;
}

int runCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                   std::unique_ptr<Transport> (*makeTransport)()) {
    Invocation invocation;
    invocation.out = out;
    invocation.err = err;
    const Command* command = nullptr;
    // Becomes false at "--"; from then on words that begin with a dash are taken as command names
    // or operands.
    bool options = true;
    bool notify = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Once run has been read, options of tavrinctl are no longer recognised: "-q run make" is
        // quiet, while "run make -q" hands -q to make.
        if (command != nullptr && command->operandCount == kTakesCommand) {
            // The rest is the command to run, its own options included.
            if (!(invocation.operands.empty() && argument == "--" && options)) {
                invocation.operands.push_back(argument);
            }
            options = false;
            continue;
        }
        const bool endOption = std::any_of(kEndOptions.begin(), kEndOptions.end(),
                                           [&](const EndOption& e) { return argument == e.option; });
        // End options count only after the word arm; "--for 2h arm" is refused as an unknown
        // option.
        if (options && endOption && command != nullptr && std::string_view(command->name) == "arm") {
            if (!invocation.endOption.empty()) {
                return usageError(err, "arm takes one of --for, --until and --pid");
            }
            if (i + 1 >= arguments.size()) {
                return usageError(err, argument + " needs a value");
            }
            invocation.endOption = argument;
            // Moves i past the value, so a value that begins with a dash is not read as an option.
            invocation.endValue = arguments[++i];
        } else if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            printHelp(out);
            return kExitDone;
        } else if (options && (argument == "-V" || argument == "--version")) {
            std::fprintf(out, "tavrinctl %s\n", TAVRIN_VERSION);
            return kExitDone;
        } else if (options && (argument == "-q" || argument == "--quiet")) {
            invocation.quiet = true;
        } else if (options && (argument == "-n" || argument == "--notify")) {
            // Only remembered for now, because the notification goes through the transport, which
            // does not exist yet.
            notify = true;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return usageError(err, "unknown option \"" + argument + "\"");
        } else if (command == nullptr) {
            for (const Command& candidate : kCommands) {
                if (argument == candidate.name) {
                    command = &candidate;
                }
            }
            if (command == nullptr) {
                return usageError(err, "unknown command \"" + argument + "\"");
            }
        } else {
            invocation.operands.push_back(argument);
        }
    }
    if (command == nullptr) {
        return usageError(err, "no command given");
    }
    if (command->operandCount == kTakesCommand) {
        if (invocation.operands.empty()) {
            return usageError(err, std::string(command->name) + " needs a command to run");
        }
    } else if (static_cast<int>(invocation.operands.size()) != command->operandCount) {
        return usageError(err, command->operandCount == 0
                                   ? std::string(command->name) + " takes no arguments"
                                   : std::string(command->name) + " takes one " + command->operands);
    }
    // Created only after the line has been accepted, so help, version and usage errors do without
    // a transport.
    const std::unique_ptr<Transport> transport = makeTransport();
    if (notify) {
        // The callback holds a plain pointer; transport owns the object and outlives the call to
        // the command below.
        Transport* shown = transport.get();
        invocation.notify = [shown](const std::string& text) { shown->notify(text); };
    }
    return command->run(invocation, *transport);
}

} // namespace tavrinctl
