/*
 * Registers defaults read, write and delete and a section for show, all working through a
 * SimDefaultsDevice made for the context's machine. Reading takes one snapshot and prints from it,
 * while write and delete pass on the SimStatus of a single device call. Keys and values are
 * checked before the machine is asked for, so a malformed one ends as a usage error with nothing
 * stored or removed.
 */
#include "platform/sim/machine/SimDefaultsDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

int readDefaults(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && !SimDefaultsDevice::validKey(args[0]))) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimDefaultsSnapshot snapshot = SimDefaultsDevice(machine).read();
    if (!snapshot.ok()) {
        return c.fail(snapshot.error);
    }
    // Without a key the whole snapshot is listed as "key = value" lines. An empty store prints
    // nothing and still succeeds.
    if (args.empty()) {
        for (const auto& [key, value] : snapshot.values) {
            c.out << key << " = " << SimDefaultsDevice::format(value) << "\n";
        }
        return simExitOk;
    }
    const auto it = snapshot.values.find(args[0]);
    if (it == snapshot.values.end()) {
        // A key that is not stored is a failure with its message on c.err. Standard output stays
        // empty, so a script can tell this case from a stored value by the exit status.
        c.err << "The domain/default pair of (" << SimDefaultsDevice::domain << ", " << args[0] << ") does not exist\n";
        return simExitFailed;
    }
    c.out << SimDefaultsDevice::format(it->second) << "\n";
    return simExitOk;
}

int writeDefaults(SimCommandContext& c, const std::vector<std::string>& args) {
    std::string type;
    std::string text;
    // Two arguments leave type empty and three name it: "K 5" passes the text "5" with no type to
    // parse, "K -int 5" passes "5" with "int". A third argument after any other flag is a usage
    // error.
    if (args.size() == 2) {
        text = args[1];
    } else if (args.size() == 3 && (args[1] == "-bool" || args[1] == "-boolean")) {
        type = "bool";
        text = args[2];
    } else if (args.size() == 3 && (args[1] == "-int" || args[1] == "-integer")) {
        type = "int";
        text = args[2];
    } else if (args.size() == 3 && args[1] == "-date") {
        type = "date";
        text = args[2];
    } else {
        return simExitUsage;
    }
    // Both accepted forms have at least two arguments, so args[0] exists by now.
    if (!SimDefaultsDevice::validKey(args[0])) {
        c.err << "tavrin-sim: invalid key\n";
        return simExitUsage;
    }
    std::string error;
    // Parsing comes before the machine is opened, so a value that does not fit its type cannot
    // disturb what is stored.
    const auto value = SimDefaultsDevice::parse(text, type, error);
    if (!value) {
        c.err << "tavrin-sim: " << error << "\n";
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus s = SimDefaultsDevice(machine).write(args[0], *value);
    return s.ok ? simExitOk : c.fail(s.error);
}

bool showDefaults(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    const SimDefaultsSnapshot snapshot = SimDefaultsDevice(machine).read();
    if (!snapshot.ok()) {
        // The status that c.fail returns is dropped here, because a show section reports its
        // outcome as a bool.
        c.fail(snapshot.error);
        return false;
    }
    // The count comes from the same snapshot as the lines below it, so the two agree even if a
    // value is stored meanwhile.
    c.out << "defaults (" << SimDefaultsDevice::domain << "): " << snapshot.values.size() << " stored\n";
    for (const auto& [key, value] : snapshot.values) {
        c.out << "  " << key << " = " << SimDefaultsDevice::format(value) << "\n";
    }
    return true;
}

} // namespace

void addDefaultsCommands(SimCommandRegistry& registry) {
    registry.add({{"defaults", "read"}, "[KEY]", "print a stored preference (all when no key)", readDefaults});
    registry.add({{"defaults", "write"},
                  "KEY [-bool|-int|-date] VALUE",
                  "store a preference: true, false, an integer or an ISO 8601 date",
                  writeDefaults});
    registry.add({{"defaults", "delete"},
                  "KEY",
                  "remove a stored preference",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      if (args.size() != 1 || !SimDefaultsDevice::validKey(args[0])) {
                          return simExitUsage;
                      }
                      auto machine = c.machine();
                      if (!machine) {
                          return simExitFailed;
                      }
                      const SimStatus s = SimDefaultsDevice(machine).remove(args[0]);
                      return s.ok ? simExitOk : c.fail(s.error);
                  }});
    registry.addShowSection(showDefaults);
}

} // namespace tavrin
