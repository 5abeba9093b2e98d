/*
 * Lets the user inspect the simulated notification center and change it, through one command and a
 * section of `show`. Both open the machine, wrap it in a device object and read a single copy of
 * its state, whose error field must be checked before the rest is used. Delivered notifications
 * are printed one per line with tabs between the fields, each field passed through escapeField.
 */
#include "platform/sim/machine/SimNotificationCenterDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

bool showNotifications(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    const SimNotificationCenterState s = SimNotificationCenterDevice(machine).state();
    if (!s.error.empty()) {
        // Called for its message; the exit status it returns is dropped, since a section answers
        // with a bool.
        c.fail(s.error);
        return false;
    }
    c.out << "notifications: authorization " << (s.authorized ? "granted" : "denied") << ", " << s.authorizationRequests
          << " requests (last options " << s.lastRequestedOptions << "), " << s.delivered.size() << " delivered, "
          << s.removed.size() << " removed\n";
    for (const SimNotification& n : s.delivered) {
        c.out << "  " << escapeField(n.identifier) << "\t" << escapeField(n.title) << "\t" << escapeField(n.body);
        // Optional, so the extra column appears only for notifications that carry a value.
        if (n.presentation) {
            c.out << "\t(presentation " << *n.presentation << ")";
        }
        c.out << "\n";
    }
    if (!s.removed.empty()) {
        // The most recent removals, enough to see a confirmation take its notification away.
        const std::size_t shown = 5;
        c.out << "  removed:";
        // The size is compared before subtracting because the type is unsigned and would wrap
        // below zero. With 8 removals the loop covers indexes 3 to 7; with 2 it starts at 0 and
        // prints both.
        for (std::size_t i = s.removed.size() > shown ? s.removed.size() - shown : 0; i < s.removed.size(); ++i) {
            c.out << " " << escapeField(s.removed[i]);
        }
        c.out << "\n";
    }
    return true;
}

} // namespace

void addNotificationCommands(SimCommandRegistry& registry) {
    registry.add({{"notifications"},
                  "[deny|grant|clear]",
                  "print the delivered ones (identifier<TAB>title<TAB>body), or deny, grant, clear",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      // Unknown words are turned away before the machine is opened.
                      if (args.size() > 1 ||
                          (args.size() == 1 && args[0] != "deny" && args[0] != "grant" && args[0] != "clear")) {
                          return simExitUsage;
                      }
                      auto machine = c.machine();
                      if (!machine) {
                          return simExitFailed;
                      }
                      SimNotificationCenterDevice center(machine);
                      if (args.empty()) {
                          const SimNotificationCenterState s = center.state();
                          if (!s.error.empty()) {
                              return c.fail(s.error);
                          }
                          // The bare list has no heading or counts, so with nothing delivered it
                          // prints nothing and still succeeds.
                          for (const SimNotification& n : s.delivered) {
                              c.out << escapeField(n.identifier) << "\t" << escapeField(n.title) << "\t"
                                    << escapeField(n.body) << "\n";
                          }
                          return simExitOk;
                      }
                      // Only three words get this far, so whatever isn't "clear" sets the
                      // authorization: true for "grant", false for "deny".
                      const SimStatus s =
                          args[0] == "clear" ? center.clear() : center.setAuthorized(args[0] == "grant");
                      return s.ok ? simExitOk : c.fail(s.error);
                  }});
    registry.addShowSection(showNotifications);
}

} // namespace tavrin
