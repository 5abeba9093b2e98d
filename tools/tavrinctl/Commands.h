#pragma once

#include "tools/tavrinctl/Transport.h"

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavrinctl {

// What a command is given: its operands and where it writes.
struct Invocation {
    std::vector<std::string> operands;
    bool quiet = false; // nothing on stdout
    // With --notify: shows the answer, or the reason, as a desktop notification too.
    std::function<void(const std::string& text)> notify;
    // arm's end: "--for", "--until" or "--pid" and its value; empty for a plain arm.
    std::string endOption;
    std::string endValue;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

struct Command {
    const char* name;
    const char* operands; // for the synopsis; "" for none
    int operandCount;     // kTakesCommand: a command line of its own follows (run)
    const char* summary;
    int (*run)(const Invocation& invocation, Transport& transport);
};

inline constexpr int kTakesCommand = -1;

// Every command, in the order the help lists them.
std::span<const Command> commands();

// Runs a whole command line (argv without the program name): options, the command and its operands. The transport
// is made only when a command needs it.
int runCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                   std::unique_ptr<Transport> (*makeTransport)());

} // namespace tavrinctl
