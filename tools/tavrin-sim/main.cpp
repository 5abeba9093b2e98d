/*
 * Builds the registry, adds all command groups, treats a lone --help or -h as the help command,
 * and exits with the status of the command it runs.
 */
#include "platform/sim/machine/SimStateDirectory.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <iostream>

int main(int argc, char** argv) {
    tavrin::SimCommandRegistry registry;
    tavrin::addAllCommandGroups(registry);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        args[0] = "help";
    }
    tavrin::SimCommandContext context(tavrin::simStateDirectory(), std::cout, std::cerr);
    const int status = registry.run(args, context);
    std::cout.flush();
    return status;
}
