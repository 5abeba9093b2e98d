/*
 * Registers commands that print the beep count, the posted accessibility announcements and the
 * pasteboard's text, one that sets that text, and a section for show that sums up all three. Each
 * handler makes a short-lived device object on the context's machine and keeps no state of its own
 * between calls.
 */
#include "platform/sim/desktop/SimAnnouncementsDevice.h"
#include "platform/sim/desktop/SimBeepDevice.h"
#include "platform/sim/desktop/SimPasteboardDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

int beeps(SimCommandContext& c, const std::vector<std::string>&) {
    auto machine = c.machine();
    c.out << SimBeepDevice(machine).count() << "\n";
    return simExitOk;
}

int pasteboard(SimCommandContext& c, const std::vector<std::string>&) {
    auto machine = c.machine();
    std::string error;
    const std::string text = SimPasteboardDevice(machine).text(error);
    // Failure is told by the error text and not by an empty result, so an empty pasteboard prints
    // nothing and succeeds.
    if (!error.empty()) {
        return c.fail(error);
    }
    // As it is, like pbpaste: the text itself, with no line break added.
    c.out << text;
    return simExitOk;
}

int setPasteboard(SimCommandContext& c, const std::vector<std::string>& args) {
    // TEXT must be a single argument, so a text with spaces needs quotes in the shell. An empty
    // argument passes this check.
    if (args.size() != 1) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus s = SimPasteboardDevice(machine).setText(args[0]);
    return s.ok ? simExitOk : c.fail(s.error);
}

int announcements(SimCommandContext& c, const std::vector<std::string>&) {
    auto machine = c.machine();
    for (const auto& a : SimAnnouncementsDevice(machine).announcements()) {
        // One line per announcement: the text "Saved" with priority 50 gives "Saved", a tab and
        // "priority 50".
        c.out << escapeField(a.text) << "\tpriority " << a.priority << "\n";
    }
    return simExitOk;
}

bool showDesktop(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    std::string error;
    const std::string text = SimPasteboardDevice(machine).text(error);
    // The pasteboard is read before anything is printed, so an error here leaves no half-written
    // desktop line.
    if (!error.empty()) {
        c.fail(error);
        return false;
    }
    // size() counts bytes, not characters: a letter that takes two bytes in UTF-8 adds 2.
    c.out << "desktop: " << SimBeepDevice(machine).count() << " beeps, pasteboard " << text.size() << " bytes, "
          << SimAnnouncementsDevice(machine).announcements().size() << " announcements\n";
    return true;
}

} // namespace

void addDesktopCommands(SimCommandRegistry& registry) {
    registry.add({{"beeps"}, "", "how many times the system beep sounded", beeps, kNoArgumentsMachine});
    registry.add({{"announcements"},
                  "",
                  "the accessibility announcements posted, one a line: TEXT<TAB>priority N",
                  announcements,
                  kNoArgumentsMachine});
    registry.add({{"pasteboard"}, "", "print the pasteboard's text as it is", pasteboard, kNoArgumentsMachine});
    registry.add({{"pasteboard", "set"}, "TEXT", "put TEXT on the pasteboard", setPasteboard});
    registry.addShowSection(showDesktop);
}

} // namespace tavrin
