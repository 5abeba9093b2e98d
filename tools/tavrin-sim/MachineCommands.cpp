/*
 * Commands that concern the simulated machine as a whole. Showing, resetting and printing the
 * usage are handed to the registry, which holds what the other command groups added to it; the
 * handlers keep a pointer to it for that purpose. Reset also wipes the state directory, and has a
 * second path for a directory that can't be opened.
 */
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

// The registry the machine commands belong to; show and reset walk all of its groups.
int reset(const SimCommandRegistry& registry, SimCommandContext& context) {
    std::string error;
    if (auto machine = SimMachine::open(context.stateDirectory(), error)) {
        // The groups' own reset steps run first, on the open machine. If they report a failure,
        // the wipe is not reached.
        if (SimStatus s = registry.reset(machine); !s.ok) {
            return context.fail(s.error);
        }
        if (SimStatus s = SimMachine::wipe(context.stateDirectory(), true); !s.ok) {
            return context.fail(s.error);
        }
        return simExitOk;
    }
    // A refused directory: start over from nothing (only the simulator's own files are removed).
    if (SimStatus s = SimMachine::wipe(context.stateDirectory(), false); !s.ok) {
        return context.fail(s.error);
    }
    // Opening again checks that the emptied directory is now accepted. If it isn't, error holds
    // the reason from this second attempt, not the first.
    if (!SimMachine::open(context.stateDirectory(), error)) {
        return context.fail(error);
    }
    return simExitOk;
}

} // namespace

void addMachineCommands(SimCommandRegistry& registry) {
    // The handlers copy this pointer, so the registry must stay at the same address for as long as
    // its commands can be run.
    const SimCommandRegistry* all = &registry;
    registry.add({{"show"},
                  "",
                  "print the whole state of the simulated MacBook",
                  [all](SimCommandContext& c, const std::vector<std::string>& args) {
                      return args.empty() ? all->show(c) : simExitUsage;
                  }});
    registry.add({{"reset"},
                  "",
                  "back to a fresh machine (a refused state directory is recreated)",
                  [all](SimCommandContext& c, const std::vector<std::string>& args) {
                      return args.empty() ? reset(*all, c) : simExitUsage;
                  }});
    registry.add({{"dir"},
                  "",
                  "print the state directory",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      // Prints the path without opening the machine, so it works for a refused
                      // directory as well.
                      c.out << c.stateDirectory() << "\n";
                      return simExitOk;
                  },
                  kNoArguments});
    registry.add({{"help"}, "", "print this usage", [all](SimCommandContext& c, const std::vector<std::string>& args) {
                      if (!args.empty()) {
                          return simExitUsage;
                      }
                      all->printUsage(c.out);
                      return simExitOk;
                  }});
}

} // namespace tavrin
