/*
 * Shows and changes the simulated update framework. printUpdates reads the state through
 * SimUpdatesDevice and serves both the updates command and the show section, while setBusy edits
 * that state on the machine. check takes another route: it asks the application over the channel
 * to start a check as the user would.
 */
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/updates/SimUpdatesDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

// The prefix goes before each line, so the same fields stand alone in the updates command and read
// "updates: busy 1" in the show section. It returns false after a failure, before any line has
// been printed.
bool printUpdates(SimCommandContext& c, const char* prefix) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    std::string error;
    const auto state = SimUpdatesDevice(machine).state(error);
    if (!state) {
        c.fail(error);
        return false;
    }
    // Flags print as 0 or 1 and the counters as plain numbers. An empty lastCheck prints as
    // "none", so that the line still has a value.
    c.out << prefix << "automatic-checks " << (state->automaticChecks ? 1 : 0) << "\n"
          << prefix << "automatic-downloads " << (state->downloads() ? 1 : 0) << "\n"
          << prefix << "busy " << (state->busy ? 1 : 0) << "\n"
          << prefix << "background-checks " << state->backgroundChecks << "\n"
          << prefix << "user-checks " << state->userChecks << "\n"
          << prefix << "last-check " << (state->lastCheck.empty() ? "none" : state->lastCheck) << "\n";
    return true;
}

int updates(SimCommandContext& c, const std::vector<std::string>&) {
    return printUpdates(c, "") ? simExitOk : simExitFailed;
}

// Changes just the busy flag; the counters and the automatic settings in the same state are left
// alone.
int setBusy(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto busy = singleChoice(args, "1", "0");
    if (!busy) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus s = SimUpdatesDevice(machine).change([&](SimUpdatesDevice::State& state) { state.busy = *busy; });
    return s.ok ? simExitOk : c.fail(s.error);
}

// Waits up to ten seconds for the reply. Success means that the application accepted the request,
// not that the check has finished.
int check(SimCommandContext& c, const std::vector<std::string>&) {
    auto machine = c.machine();
    const SimChannelReply reply =
        SimChannelClient::request(*machine, QJsonObject{{"topic", "updates.check"}}, std::chrono::seconds(10));
    if (!reply.answered) {
        return c.fail(reply.error);
    }
    if (!reply.body.value("ok").toBool()) {
        return c.fail(reply.body.value("error").toString("the application refused").toStdString());
    }
    return simExitOk;
}

} // namespace

void addUpdateCommands(SimCommandRegistry& registry) {
    registry.add({{"updates"},
                  "",
                  "the update framework's flags, whether it is busy and the checks it started",
                  updates,
                  kNoArguments});
    registry.add({{"updates", "busy"}, "1|0", "make the framework report an update run in progress (or not)", setBusy});
    registry.add({{"updates", "check"},
                  "",
                  "a user-initiated update check, as About's \"Check for updates\"",
                  check,
                  kNoArgumentsMachine});
    registry.addShowSection([](SimCommandContext& c) { return printUpdates(c, "updates: "); });
}

} // namespace tavrin
