#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// Exit statuses of tavrin-sim.
inline constexpr int simExitOk = 0;
inline constexpr int simExitFailed = 1;
inline constexpr int simExitUsage = 2;

// What a command runs with: the output streams and the simulated machine, opened on first use.
class SimCommandContext {
public:
    SimCommandContext(std::string stateDirectory, std::ostream& out, std::ostream& err)
        : stateDirectory_(std::move(stateDirectory)), out(out), err(err) {}

    // The machine; null after the reason was printed to err (the command then returns simExitFailed).
    std::shared_ptr<SimMachine> machine();
    const std::string& stateDirectory() const { return stateDirectory_; }
    // Prints "tavrin-sim: <message>" to err and returns simExitFailed.
    int fail(const std::string& message);

private:
    std::string stateDirectory_;
    std::shared_ptr<SimMachine> machine_;
    bool opened_ = false;

public:
    std::ostream& out;
    std::ostream& err;
};

// What a command needs before its own work. The registry checks it before run, in this order, so that the command
// does not: a wrong number of arguments prints the usage (simExitUsage); a machine that cannot be opened, or no
// application listening on it, is reported and ends with simExitFailed.
struct SimNeeds {
    // How many arguments follow the command's words; none: the command judges them itself.
    std::optional<std::size_t> argumentCount;
    // context.machine() is open when run starts.
    bool machine = false;
    // An application listens on the machine's channel when run starts (implies machine).
    bool application = false;
};

inline constexpr SimNeeds kNoArguments{0, false, false};
inline constexpr SimNeeds kMachine{std::nullopt, true, false};
inline constexpr SimNeeds kNoArgumentsMachine{0, true, false};
inline constexpr SimNeeds kNoArgumentsApplication{0, true, true};

// One command: the words that name it ("get", "override"), a synopsis of its arguments, a one-line summary, what it
// does and what it needs. run gets the arguments after the words and returns an exit status; simExitUsage makes the
// registry print the usage of the command's group.
struct SimCommand {
    std::vector<std::string> words;
    std::string arguments;
    std::string summary;
    std::function<int(SimCommandContext& context, const std::vector<std::string>& args)> run;
    SimNeeds needs = {};
};

// The commands of tavrin-sim, filled by one function per device (see CommandGroups.cpp). A command line is matched
// against the longest registered word sequence it starts with, so several devices share a first word ("get",
// "set", "fail") without knowing each other.
class SimCommandRegistry {
public:
    void add(SimCommand command);
    // A section of "tavrin-sim show": prints its lines; returns false when its state could not be read.
    void addShowSection(std::function<bool(SimCommandContext& context)> section);
    // Part of "tavrin-sim reset" on a healthy machine: puts the device back to its fresh state in place (running
    // processes keep their mappings). Documents and logs are removed or emptied afterwards anyway.
    void addResetStep(std::function<SimStatus(const std::shared_ptr<SimMachine>& machine)> step);

    int run(const std::vector<std::string>& args, SimCommandContext& context) const;
    int show(SimCommandContext& context) const;
    SimStatus reset(const std::shared_ptr<SimMachine>& machine) const;
    // All commands, or those whose first word is group.
    void printUsage(std::ostream& os, const std::string& group = {}) const;

private:
    // The exit status when the command's needs are not met; none when it may run.
    static std::optional<int> checkNeeds(const SimNeeds& needs, const std::vector<std::string>& args,
                                         SimCommandContext& context);

    std::vector<SimCommand> commands_;
    std::vector<std::function<bool(SimCommandContext&)>> showSections_;
    std::vector<std::function<SimStatus(const std::shared_ptr<SimMachine>&)>> resetSteps_;
};

// Opens a device of the context's machine (Device::open); null after the reason was printed to err.
template <class Device>
auto openDevice(SimCommandContext& context) -> decltype(Device::open(nullptr, std::declval<std::string&>())) {
    const auto machine = context.machine();
    if (!machine) {
        return nullptr;
    }
    std::string error;
    auto device = Device::open(machine, error);
    if (!device) {
        context.fail(error);
    }
    return device;
}

// Runs apply on the device openDevice opens: simExitFailed when it cannot be opened, else simExitOk.
template <class Device, class Apply> int withDevice(SimCommandContext& context, Apply&& apply) {
    const auto device = openDevice<Device>(context);
    if (!device) {
        return simExitFailed;
    }
    apply(*device);
    return simExitOk;
}

// Parses a whole non-negative decimal number no larger than max.
bool parseCount(const std::string& text, int max, int& value);
// The only argument as a count no larger than max; none when there is not exactly one argument or it is no such
// count.
std::optional<int> singleCount(const std::vector<std::string>& args, int max);
// The only argument as one of two words: true for yes, false for no; none for anything else.
std::optional<bool> singleChoice(const std::vector<std::string>& args, std::string_view yes, std::string_view no);
// Escapes backslash, tab, newline and carriage return, so that one record stays one line of tab-separated fields.
std::string escapeField(const std::string& text);

} // namespace tavrin
