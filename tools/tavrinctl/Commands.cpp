#include "tools/tavrinctl/Commands.h"

#include "tools/tavrinctl/ExitStatus.h"

#include <QString>

#include <array>
#include <string_view>

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "unknown"
#endif

namespace tavrinctl {

namespace {

void print(const Invocation& invocation, const std::string& text) {
    if (!invocation.quiet && !text.empty()) {
        std::fprintf(invocation.out, "%s\n", text.c_str());
    }
}

// The exit status of a reply to a command that changes or reads nothing more than it says.
int finish(const Invocation& invocation, const Reply& reply) {
    switch (reply.outcome) {
    case Reply::Outcome::answered:
        print(invocation, reply.text);
        return kExitDone;
    case Reply::Outcome::notRunning:
        std::fprintf(invocation.err, "tavrinctl: %s\n", reply.text.c_str());
        return kExitNotRunning;
    case Reply::Outcome::refused:
    case Reply::Outcome::failed:
        break;
    }
    std::fprintf(invocation.err, "tavrinctl: %s\n", reply.text.c_str());
    return kExitRefused;
}

int action(const Invocation& invocation, Transport& transport, const char* method, bool start) {
    return finish(invocation, transport.call(Request{method, {}, start}));
}

int arm(const Invocation& invocation, Transport& transport) {
    return action(invocation, transport, "Arm", true);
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
    const Reply reply = transport.call(Request{"Status", {}, false});
    switch (reply.outcome) {
    case Reply::Outcome::answered:
        print(invocation, reply.text);
        return reply.state == "armed" ? kExitDone : kExitNotRunning;
    case Reply::Outcome::notRunning:
        print(invocation, "Tavrin is not running.");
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
    const std::string& url = invocation.operands.at(0);
    if (!isTavrinUrl(url)) {
        std::fprintf(invocation.err, "tavrinctl: open takes a tavrin: URL (tavrin://arm), not \"%s\"\n", url.c_str());
        return kExitUsage;
    }
    return finish(invocation, transport.call(Request{"OpenURL", {QString::fromStdString(url)}, true}));
}

constexpr std::array<Command, 5> kCommands{{
    {"arm", "", 0, "arm Tavrin (starting it when it is not running)", arm},
    {"disarm", "", 0, "disarm Tavrin", disarm},
    {"toggle", "", 0, "arm when disarmed, disarm when armed (starting Tavrin when needed)", toggle},
    {"status", "", 0, "print the state; exit 0 when armed, 3 when not", status},
    {"open", "URL", 1, "carry out a tavrin: URL (tavrin://arm, tavrin://disarm, tavrin://toggle)", open},
}};

void printHelp(std::FILE* out) {
    std::fprintf(out, "Usage: tavrinctl [OPTION]... COMMAND [URL]\n"
                      "Arms, disarms or asks Tavrin, which keeps the laptop awake with its lid closed.\n"
                      "\n"
                      "Commands:\n");
    for (const Command& command : kCommands) {
        const std::string synopsis =
            std::string(command.name) + (command.operandCount > 0 ? " " : "") + command.operands;
        std::fprintf(out, "  %-12s %s\n", synopsis.c_str(), command.summary);
    }
    std::fprintf(out, "\n"
                      "Options:\n"
                      "  -q, --quiet    print nothing on standard output\n"
                      "  -h, --help     show this help and exit\n"
                      "  -V, --version  show the version and exit\n"
                      "\n"
                      "Exit status: 0 done (status: armed), 1 refused (the reason on standard error), 2 wrong\n"
                      "usage, 3 Tavrin is not running or could not be started (status: not armed).\n");
}

int usageError(std::FILE* err, const std::string& what) {
    std::fprintf(err, "tavrinctl: %s\nTry 'tavrinctl --help' for more information.\n", what.c_str());
    return kExitUsage;
}

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

int runCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                   std::unique_ptr<Transport> (*makeTransport)()) {
    Invocation invocation;
    invocation.out = out;
    invocation.err = err;
    const Command* command = nullptr;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            printHelp(out);
            return kExitDone;
        } else if (options && (argument == "-V" || argument == "--version")) {
            std::fprintf(out, "tavrinctl %s\n", TAVRIN_VERSION);
            return kExitDone;
        } else if (options && (argument == "-q" || argument == "--quiet")) {
            invocation.quiet = true;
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
    if (static_cast<int>(invocation.operands.size()) != command->operandCount) {
        return usageError(err, command->operandCount == 0
                                   ? std::string(command->name) + " takes no arguments"
                                   : std::string(command->name) + " takes one " + command->operands);
    }
    const std::unique_ptr<Transport> transport = makeTransport();
    return command->run(invocation, *transport);
}

} // namespace tavrinctl
