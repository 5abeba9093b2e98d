/*
 * Finds the command a command line names, checks its needs, runs it and prints the usage when the
 * result is simExitUsage. The context opens the machine on first request and shares it among the
 * checks, the handlers and the show sections. Show sections and reset steps run in the order they
 * were registered, but show goes on after a failure while reset stops. The free functions at the
 * end are the argument parsers and the escaping the commands share.
 */
#include "tools/tavrin-sim/SimCommandRegistry.h"

#include "platform/sim/machine/SimChannelClient.h"

#include <algorithm>
#include <ostream>

namespace tavrin {

std::shared_ptr<SimMachine> SimCommandContext::machine() {
    if (!opened_) {
        // Set before the attempt, so a failed open is not repeated and its message is printed
        // once; later calls just return null.
        opened_ = true;
        std::string error;
        machine_ = SimMachine::open(stateDirectory_, error);
        if (!machine_) {
            err << "tavrin-sim: " << error << "\n";
        }
    }
    return machine_;
}

int SimCommandContext::fail(const std::string& message) {
    err << "tavrin-sim: " << message << "\n";
    return simExitFailed;
}

void SimCommandRegistry::add(SimCommand command) {
    commands_.push_back(std::move(command));
}

void SimCommandRegistry::addShowSection(std::function<bool(SimCommandContext&)> section) {
    showSections_.push_back(std::move(section));
}

void SimCommandRegistry::addResetStep(std::function<SimStatus(const std::shared_ptr<SimMachine>&)> step) {
    resetSteps_.push_back(std::move(step));
}

std::optional<int> SimCommandRegistry::checkNeeds(const SimNeeds& needs, const std::vector<std::string>& args,
                                                  SimCommandContext& context) {
    // Comes before the machine is opened, so a wrong argument count gives a usage error even if
    // the state directory is unusable.
    if (needs.argumentCount && args.size() != *needs.argumentCount) {
        return simExitUsage;
    }
    // A need for the application alone also gets past this test and opens the machine, which is
    // how application implies machine.
    if (!needs.machine && !needs.application) {
        return std::nullopt;
    }
    const std::shared_ptr<SimMachine> machine = context.machine();
    if (!machine) {
        return simExitFailed;
    }
    if (needs.application && !SimChannelClient::listenerPid(*machine)) {
        return context.fail("no application is listening");
    }
    return std::nullopt;
}

int SimCommandRegistry::run(const std::vector<std::string>& args, SimCommandContext& context) const {
    const SimCommand* best = nullptr;
    for (const SimCommand& c : commands_) {
        // The size test must precede std::equal, which reads as many elements of args as the
        // command has words. The strict comparison keeps the command registered first when two
        // matches are equally long.
        if (c.words.size() <= args.size() && std::equal(c.words.begin(), c.words.end(), args.begin()) &&
            (best == nullptr || c.words.size() > best->words.size())) {
            best = &c;
        }
    }
    if (best == nullptr) {
        if (!args.empty()) {
            std::string given;
            // At most two words are quoted, enough to show a mistyped command name without echoing
            // all its arguments.
            for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
                given += (i == 0 ? "" : " ") + args[i];
            }
            context.err << "tavrin-sim: unknown command '" << given << "'\n";
        }
        const bool known = !args.empty() && std::any_of(commands_.begin(), commands_.end(), [&](const SimCommand& c) {
            return c.words.front() == args.front();
        });
        // If the first word belongs to some command, only that group is listed: "fail foo" shows
        // the fail commands, while an unknown first word shows everything.
        printUsage(context.err, known ? args.front() : std::string());
        return simExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(best->words.size()), args.end());
    const std::optional<int> unmet = checkNeeds(best->needs, rest, context);
    const int status = unmet ? *unmet : best->run(context, rest);
    // Covers both sources of a usage error, the check of the needs and the command itself, so
    // handlers need not print the usage.
    if (status == simExitUsage) {
        printUsage(context.err, best->words.front());
    }
    return status;
}

int SimCommandRegistry::show(SimCommandContext& context) const {
    if (!context.machine()) {
        return simExitFailed;
    }
    context.out << "state directory: " << context.machine()->directory() << "\n";
    bool ok = true;
    for (const auto& section : showSections_) {
        // section stands to the left of && so that it runs even after an earlier one has failed;
        // the other order would skip the remaining sections.
        ok = section(context) && ok;
    }
    return ok ? simExitOk : simExitFailed;
}

SimStatus SimCommandRegistry::reset(const std::shared_ptr<SimMachine>& machine) const {
    for (const auto& step : resetSteps_) {
        // The first failing step ends the reset: devices handled earlier stay reset and later ones
        // are not touched.
        if (SimStatus s = step(machine); !s.ok) {
            return s;
        }
    }
    return SimStatus::success();
}

void SimCommandRegistry::printUsage(std::ostream& os, const std::string& group) const {
    os << "usage: tavrin-sim COMMAND [ARGUMENTS]\n";
    std::size_t width = 0;
    std::vector<std::pair<std::string, const SimCommand*>> lines;
    for (const SimCommand& c : commands_) {
        if (!group.empty() && c.words.front() != group) {
            continue;
        }
        std::string synopsis;
        for (const std::string& w : c.words) {
            synopsis += (synopsis.empty() ? "" : " ") + w;
        }
        if (!c.arguments.empty()) {
            synopsis += " " + c.arguments;
        }
        // The stored pointers refer into commands_, which this const method does not change while
        // they are in use.
        lines.emplace_back(synopsis, &c);
    }
    // The summaries start in one column; a synopsis too long for it has its summary on the next line, so one
    // long command does not push every summary off an 80-column terminal.
    constexpr std::size_t kColumn = 40;
    for (const auto& [synopsis, c] : lines) {
        if (synopsis.size() <= kColumn) {
            width = std::max(width, synopsis.size());
        }
    }
    for (const auto& [synopsis, c] : lines) {
        // Synopses of up to kColumn characters are no longer than width, so only the overlong ones
        // take this branch. Both branches start the summary after width + 4 characters: with width
        // 20, a synopsis of 12 gets 2 spaces before it and 10 after it.
        if (synopsis.size() > width) {
            os << "  " << synopsis << "\n" << std::string(width + 4, ' ') << c->summary << "\n";
        } else {
            os << "  " << synopsis << std::string(width + 2 - synopsis.size(), ' ') << c->summary << "\n";
        }
    }
    if (group.empty()) {
        os << "The state directory is $TAVRIN_SIM_DIR, else $XDG_RUNTIME_DIR/tavrin-sim, else "
              "$HOME/.local/state/tavrin-sim.\n"
              "Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong arguments.\n";
    }
}

bool parseCount(const std::string& text, int max, int& value) {
    // Nine digits give at most 999999999, which fits even a 32-bit long, so std::stol cannot
    // overflow. Leading zeros count towards the limit. On failure value is left unchanged.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long v = std::stol(text);
    if (v > max) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

std::optional<int> singleCount(const std::vector<std::string>& args, int max) {
    int value = 0;
    if (args.size() != 1 || !parseCount(args[0], max, value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> singleChoice(const std::vector<std::string>& args, std::string_view yes, std::string_view no) {
    if (args.size() != 1 || (args[0] != yes && args[0] != no)) {
        return std::nullopt;
    }
    return args[0] == yes;
}

std::string escapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // The backslash is escaped too, so that a tab and a literal backslash followed by t remain
        // distinguishable in the output.
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace tavrin
