/*
 * Command handlers that change the simulated power, thermal, workspace and tool state of a
 * machine. A typical handler checks its arguments, opens the machine through the context, writes
 * the new state to a device and then sends the matching event through deliver, so that an
 * application reacting to the event finds the state already written. The app, process and tool
 * commands write state without sending an event, while lid message, wake and screens-wake send an
 * event without writing state. addPowerCommands makes all of this reachable by registering the
 * handlers, two line-printing commands and a section of show.
 */
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "platform/sim/power/SimAlertsDevice.h"
#include "platform/sim/power/SimPowerEvents.h"
#include "platform/sim/power/SimPowerSourcesDevice.h"
#include "platform/sim/power/SimThermalDevice.h"
#include "platform/sim/power/SimToolsDevice.h"
#include "platform/sim/power/SimWorkspaceDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <ostream>

namespace tavrin {

namespace {

constexpr int maxPercent = 100;
// Eight digits, so every pid up to this bound passes parseCount's limit of nine characters and
// fits an int.
constexpr int maxPid = 99'999'999;
constexpr int maxToolSeconds = 3600;
// The time limit deliver hands to the channel request that carries an event.
constexpr auto answerTimeout = std::chrono::milliseconds(5000);

using Args = std::vector<std::string>;

// Tells the running application about an event; with no application listening the event is lost, as on a
// machine where nothing observes it.
int deliver(SimCommandContext& c, const std::shared_ptr<SimMachine>& machine, const QJsonObject& event) {
    // A missing listener counts as success, so state can be prepared before the application is
    // started.
    if (!SimChannelClient::listenerPid(*machine)) {
        return simExitOk;
    }
    const SimChannelReply reply = SimChannelClient::request(*machine, event, answerTimeout);
    // Only the absence of an answer is an error; what the answer contains is not examined. A
    // failure here does not undo state the caller has already written, so the command can end with
    // simExitFailed although the device was changed.
    if (!reply.answered) {
        return c.fail("the application did not take the event: " + reply.error);
    }
    return simExitOk;
}

// Sets the clamshell state (none: a value that is not a Boolean) and sends the lid-state-change message.
int lidCommand(SimCommandContext& c, const Args& args) {
    if (args.size() != 1 || (args[0] != "close" && args[0] != "open" && args[0] != "unreadable")) {
        return simExitUsage;
    }
    // openDevice has already printed the reason when it returns null, so the handler only passes
    // on the exit status.
    auto rd = openDevice<SimRootDomainDevice>(c);
    if (!rd) {
        return simExitFailed;
    }
    // "close" is stored as true and "open" as false. "unreadable" stores a JSON string instead, so
    // that a reader expecting a Boolean finds a value of the wrong type.
    const QJsonValue state = args[0] == "unreadable" ? QJsonValue("unknown") : QJsonValue(args[0] == "close");
    const SimStatus status = rd->setProperty(SimPowerEvents::clamshellStateKey, state);
    if (!status.ok) {
        return c.fail(status.error);
    }
    // The context keeps the machine it opened, so this is the same one openDevice used above and
    // it cannot be null here.
    return deliver(c, c.machine(), SimPowerEvents::interestMessage(SimPowerEvents::clamshellStateChangeMessage));
}

// Sends an interest message of an arbitrary type and leaves the stored clamshell state alone, so a
// message can be tried without a matching state change.
int lidMessageCommand(SimCommandContext& c, const Args& args) {
    if (args.size() != 1) {
        return simExitUsage;
    }
    bool ok = false;
    // Base 0 lets the prefix choose the base as in C: "0x10" and "16" both give 16, while a
    // leading zero means octal, so "010" gives 8.
    const qulonglong type = QString::fromStdString(args[0]).toULongLong(&ok, 0);
    // The message type is 32 bits wide. Without this bound the cast below would drop the high
    // bits, and 0x100000000 would be sent as type 0.
    if (!ok || type > 0xFFFFFFFFull) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    return deliver(c, machine, SimPowerEvents::interestMessage(static_cast<std::uint32_t>(type)));
}

// --on-battery / --on-ac as the last argument.
bool powerFlag(const std::string& flag, bool& onBattery) {
    // onBattery is written only when the flag is recognised; for any other text the caller's value
    // stays as it was.
    if (flag == "--on-battery") {
        onBattery = true;
        return true;
    }
    if (flag == "--on-ac") {
        onBattery = false;
        return true;
    }
    return false;
}

// Parses a signed 64-bit decimal number. Unlike parseCount it takes negative values and has no
// upper bound of its own. The result may be written to value even when the function returns false,
// so callers must look at the return value first.
bool parseInteger(const std::string& text, std::int64_t& value) {
    bool ok = false;
    value = QString::fromStdString(text).toLongLong(&ok, 10);
    // toLongLong by itself accepts surrounding blanks and a plus sign. The extra search refuses "
    // 5" and "+5", while "-5" still passes.
    return ok && !text.empty() && text.find_first_of(" \t+") == std::string::npos;
}

// The common ending of the battery and power-source commands. The device call is an argument of
// this function, so the write has finished before any event goes out, and a failed write is
// reported without notifying the application.
int afterPowerChange(SimCommandContext& c, const std::shared_ptr<SimMachine>& machine, const SimStatus& status) {
    if (!status.ok) {
        return c.fail(status.error);
    }
    return deliver(c, machine, SimPowerEvents::powerSourcesChanged());
}

// Takes either the single word none or a percentage followed by a power flag. Both forms end in
// afterPowerChange.
int batteryCommand(SimCommandContext& c, const Args& args) {
    if (args.size() == 1 && args[0] == "none") {
        auto machine = c.machine();
        if (!machine) {
            return simExitFailed;
        }
        return afterPowerChange(c, machine, SimPowerSourcesDevice(machine).setNoBattery());
    }
    int percent = 0;
    bool onBattery = false;
    // The size test has to come first, because the later operands index args. For "80
    // --on-battery" this leaves percent at 80 and onBattery true; "101 --on-ac" is refused by
    // parseCount because it exceeds maxPercent.
    if (args.size() != 2 || !parseCount(args[0], maxPercent, percent) || !powerFlag(args[1], onBattery)) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    // With a maximum capacity of 100, the percentage can be passed unchanged as the current
    // capacity.
    return afterPowerChange(c, machine, SimPowerSourcesDevice(machine).setBattery(percent, 100, onBattery));
}

// Sets the thermal pressure and tells the application.
int thermalCommand(SimCommandContext& c, const Args& args) {
    constexpr ThermalPressure pressures[] = {ThermalPressure::nominal, ThermalPressure::fair, ThermalPressure::serious,
                                             ThermalPressure::critical};
    if (args.size() != 1) {
        return simExitUsage;
    }
    // The accepted words are whatever thermalPressureName returns for these four values, so the
    // command keeps no second list of names to hold in step.
    const auto chosen = std::find_if(std::begin(pressures), std::end(pressures),
                                     [&](ThermalPressure p) { return args[0] == thermalPressureName(p); });
    // This test must stay ahead of the dereference of chosen below, since an unknown word leaves
    // it at the end of the array.
    if (chosen == std::end(pressures)) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    if (const SimStatus status = SimThermalDevice(machine).setPressure(*chosen); !status.ok) {
        return c.fail(status.error);
    }
    return deliver(c, machine, SimPowerEvents::thermalChanged());
}

// Sets the two capacities directly, without the range check of batteryCommand. Readings that a
// percentage cannot express get through: "50 0 --on-ac" passes a current capacity of 50 and a
// maximum of 0 to the device.
int batteryRawCommand(SimCommandContext& c, const Args& args) {
    std::int64_t current = 0;
    std::int64_t max = 0;
    bool onBattery = false;
    if (args.size() != 3 || !parseInteger(args[0], current) || !parseInteger(args[1], max) ||
        !powerFlag(args[2], onBattery)) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    return afterPowerChange(c, machine, SimPowerSourcesDevice(machine).setBattery(current, max, onBattery));
}

// The one argument is either an availability word or the JSON text itself. The words are tried
// first, which hides no valid input because neither of them is a JSON array.
int powerSourcesCommand(SimCommandContext& c, const Args& args) {
    if (args.size() != 1) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    SimPowerSourcesDevice device(machine);
    if (args[0] == "unavailable" || args[0] == "available") {
        return afterPowerChange(c, machine, device.setAvailable(args[0] == "available"));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(args[0]), &error);
    // Text can parse and still be refused: "{}" is valid JSON but not an array. "[]" is accepted
    // and replaces the descriptions with an empty list.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // simExitUsage alone would make the registry print just the usage, so the specific reason
        // is written here first.
        c.err << "tavrin-sim: power-sources wants a JSON array of source descriptions\n";
        return simExitUsage;
    }
    return afterPowerChange(c, machine, device.setSources(doc.array()));
}

// Apart from the word none, the text is handed to the device unchecked, so type names outside the
// usual ones can be tried as well.
int powerSourceTypeCommand(SimCommandContext& c, const Args& args) {
    if (args.size() != 1) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    // none becomes an empty optional, which means a type literally called "none" cannot be set. An
    // empty argument is still passed on as a present, empty string.
    const std::optional<std::string> type = args[0] == "none" ? std::nullopt : std::optional<std::string>(args[0]);
    return afterPowerChange(c, machine, SimPowerSourcesDevice(machine).setProvidingType(type));
}

// sleep [--reason TEXT] [--pid N] [--uuid U]: the root domain's sleep properties, then the will-sleep event.
// A property not given is removed.
int sleepCommand(SimCommandContext& c, const Args& args) {
    // The options are collected before the device is opened, so a mistake in a later option leaves
    // the properties as they were.
    std::optional<std::string> reason;
    std::optional<int> pid;
    std::optional<std::string> uuid;
    // Options come in pairs of name and value, hence the step of two; a name without a value is a
    // usage error. When an option is repeated, the last value wins.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return simExitUsage;
        }
        const std::string& value = args[i + 1];
        if (args[i] == "--reason") {
            reason = value;
        } else if (args[i] == "--uuid") {
            uuid = value;
        } else if (args[i] == "--pid") {
            int n = 0;
            // Zero is a valid pid here, unlike in appCommand and processCommand, which refuse
            // values below 1.
            if (!parseCount(value, maxPid, n)) {
                return simExitUsage;
            }
            pid = n;
        } else {
            return simExitUsage;
        }
    }
    auto rd = openDevice<SimRootDomainDevice>(c);
    if (!rd) {
        return simExitFailed;
    }
    // Turns a missing option into a null JSON value, which is how a property is marked for removal
    // in the calls below.
    const auto text = [](const std::optional<std::string>& s) {
        return s ? QJsonValue(QString::fromStdString(*s)) : QJsonValue();
    };
    // The braced list is evaluated completely, from left to right, before the loop body runs. All
    // three writes are therefore attempted even if the first one fails; the loop then reports the
    // first failure and the event is not sent.
    for (const SimStatus& status : {rd->setProperty("Last Sleep Reason", text(reason)),
                                    rd->setProperty("SleepRequestedByPID", pid ? QJsonValue(*pid) : QJsonValue()),
                                    rd->setProperty("SleepWakeUUID", text(uuid))}) {
        if (!status.ok) {
            return c.fail(status.error);
        }
    }
    return deliver(c, c.machine(), SimPowerEvents::workspaceEvent(Workspace::Event::systemWillSleep));
}

// Builds a command without arguments that only sends the given event. The lambda keeps its own
// copy of event, because it is run long after this function has returned.
SimCommand workspaceEventCommand(const char* word, Workspace::Event event, const char* summary) {
    return {{word}, "", summary, [event](SimCommandContext& c, const Args& args) {
                if (!args.empty()) {
                    return simExitUsage;
                }
                auto machine = c.machine();
                if (!machine) {
                    return simExitFailed;
                }
                return deliver(c, machine, SimPowerEvents::workspaceEvent(event));
            }};
}

// Changes the process table entry for a pid and sends no event, so a running application is not
// told about the change by this command.
int appCommand(SimCommandContext& c, const Args& args) {
    int pid = 0;
    // parseCount accepts 0, so the lower bound needs a test of its own, placed after the call that
    // fills pid.
    if (args.size() != 2 || !parseCount(args[0], maxPid, pid) || pid < 1) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    SimWorkspaceDevice device(machine);
    // "gone" and "none" are reserved words here; any other text, the empty string included, is
    // passed on as the bundle identifier.
    const SimStatus status = args[1] == "gone"   ? device.removeProcess(pid)
                             : args[1] == "none" ? device.setApplication(pid, std::nullopt)
                                                 : device.setApplication(pid, args[1]);
    return status.ok ? simExitOk : c.fail(status.error);
}

// Follows the pattern of appCommand for the executable path. An empty path is refused, and only
// the word none asks for no path; a leading slash is not required, in contrast to toolCommand.
int processCommand(SimCommandContext& c, const Args& args) {
    int pid = 0;
    if (args.size() != 2 || !parseCount(args[0], maxPid, pid) || pid < 1 || args[1].empty()) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus status = SimWorkspaceDevice(machine).setProcessPath(
        pid, args[1] == "none" ? std::nullopt : std::optional<std::string>(args[1]));
    return status.ok ? simExitOk : c.fail(status.error);
}

// tool PATH clear | tool PATH OUTCOME...; OUTCOME: exit N [after SECONDS] | fail-launch [TEXT] | hang.
int toolCommand(SimCommandContext& c, const Args& args) {
    // At least one word must follow the path, and the path must be absolute. The empty test guards
    // the access to the first character.
    if (args.size() < 2 || args[0].empty() || args[0][0] != '/') {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    SimToolsDevice device(machine);
    // clear counts only when it stands alone. In "clear exit 0" it reaches the loop below, where
    // it is no outcome word and gives a usage error.
    if (args.size() == 2 && args[1] == "clear") {
        const SimStatus status = device.clearScripts(args[0]);
        return status.ok ? simExitOk : c.fail(status.error);
    }
    // The outcomes are gathered first and handed over in one call, so a bad word near the end does
    // not leave half a script on the device.
    std::vector<SimToolOutcome> outcomes;
    // The header has no increment because outcomes differ in length: hang takes one word,
    // fail-launch one or two, exit two or four. For "PATH exit 1 after 5 hang" the index goes 1,
    // 3, 5, 6 and two outcomes result.
    for (std::size_t i = 1; i < args.size();) {
        SimToolOutcome o;
        // An exit without a number fails this condition, matches no other branch and ends as a
        // usage error.
        if (args[i] == "exit" && i + 1 < args.size()) {
            // 255 is the largest status that fits the eight bits a POSIX parent gets from wait.
            if (!parseCount(args[i + 1], 255, o.status)) {
                return simExitUsage;
            }
            i += 2;
            // An after with no seconds behind it is not consumed here; the next pass of the loop
            // then refuses it as an unknown outcome.
            if (i + 1 < args.size() && args[i] == "after") {
                if (!parseCount(args[i + 1], maxToolSeconds, o.runsForSeconds)) {
                    return simExitUsage;
                }
                i += 2;
            }
        } else if (args[i] == "fail-launch") {
            o.kind = SimToolOutcome::Kind::launchFailure;
            o.error = SimToolsDevice::kMissingToolError;
            ++i;
            // The error text is optional, so the next word is taken as text unless it starts
            // another outcome. "fail-launch exit 0" is two outcomes, while "fail-launch denied
            // exit 0" uses "denied" as the error of the first.
            if (i < args.size() && args[i] != "exit" && args[i] != "fail-launch" && args[i] != "hang") {
                o.error = args[i++];
            }
        } else if (args[i] == "hang") {
            o.kind = SimToolOutcome::Kind::hang;
            ++i;
        } else {
            return simExitUsage;
        }
        outcomes.push_back(o);
    }
    const SimStatus status = device.script(args[0], outcomes);
    return status.ok ? simExitOk : c.fail(status.error);
}

// Builds a command without arguments that prints what lines returns, one entry a line. lines is
// called only after the machine has been opened, so it does not need to handle a null pointer.
SimCommand printLines(std::vector<std::string> words, const char* summary,
                      std::function<std::vector<std::string>(const std::shared_ptr<SimMachine>&)> lines) {
    return {std::move(words), "", summary, [lines](SimCommandContext& c, const Args& args) {
                if (!args.empty()) {
                    return simExitUsage;
                }
                auto machine = c.machine();
                if (!machine) {
                    return simExitFailed;
                }
                for (const std::string& line : lines(machine)) {
                    c.out << line << "\n";
                }
                return simExitOk;
            }};
}

std::string jsonText(const std::optional<QJsonValue>& v) {
    if (!v) {
        return "(none)";
    }
    // A QJsonDocument holds an array or object at its top level, so the value is wrapped in an
    // array and the brackets are cut off again: true becomes "[true]", then "true]", then "true".
    // Strings keep their quotes, which tells the string "1" from the number 1.
    return QJsonDocument(QJsonArray{*v}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
}

// Returns false, with nothing printed to out, only when the root domain cannot be opened. The
// remaining devices are constructed directly on the machine and do not affect the result.
bool showPower(SimCommandContext& c) {
    auto rd = openDevice<SimRootDomainDevice>(c);
    if (!rd) {
        return false;
    }
    const auto machine = c.machine();
    auto& o = c.out;
    o << "lid: AppleClamshellState " << jsonText(rd->property(SimPowerEvents::clamshellStateKey)) << "\n";
    o << "sleep: reason " << jsonText(rd->property("Last Sleep Reason")) << ", requester pid "
      << jsonText(rd->property("SleepRequestedByPID")) << ", uuid " << jsonText(rd->property("SleepWakeUUID")) << "\n";
    for (const std::string& line : SimPowerSourcesDevice(machine).describe()) {
        o << line << "\n";
    }
    for (const std::string& line : SimThermalDevice(machine).describe()) {
        o << line << "\n";
    }
    for (const std::string& line : SimWorkspaceDevice(machine).describe()) {
        o << line << "\n";
    }
    SimToolsDevice tools(machine);
    for (const std::string& line : tools.describe()) {
        o << line << "\n";
    }
    // Only the number of runs appears here; the tool-runs command prints the runs themselves.
    const auto runs = tools.runs();
    o << "tool runs: " << runs.size() << "\n";
    const auto alerts = SimAlertsDevice(machine).titles();
    o << "alerts: " << alerts.size() << "\n";
    for (const std::string& title : alerts) {
        o << "  " << title << "\n";
    }
    return true;
}

} // namespace

// These commands leave their needs at the default, so each handler checks its argument count and
// opens the machine itself. "lid" and "lid message" can coexist because the registry prefers the
// longer match: "lid close" reaches lidCommand and "lid message 16" reaches lidMessageCommand.
// "battery" and "battery raw" work the same way.
void addPowerCommands(SimCommandRegistry& registry) {
    registry.add({{"lid"},
                  "close|open|unreadable",
                  "set the clamshell state (unreadable: not a Boolean) and send the lid-state-change message",
                  lidCommand});
    registry.add({{"lid", "message"},
                  "TYPE",
                  "send a root-domain interest message of that type (0x... or decimal)",
                  lidMessageCommand});
    registry.add({{"battery"},
                  "PERCENT --on-battery|--on-ac | none",
                  "an internal battery at that charge on that source, or no battery (AC power); notifies",
                  batteryCommand});
    registry.add({{"battery", "raw"},
                  "CURRENT MAX --on-battery|--on-ac",
                  "an internal battery with raw capacities (MAX may be 0); notifies",
                  batteryRawCommand});
    registry.add({{"thermal"},
                  "nominal|fair|serious|critical",
                  "set the thermal pressure and send the thermal-state change",
                  thermalCommand});
    registry.add({{"power-sources"},
                  "JSON|unavailable|available",
                  "replace the source descriptions with a JSON array, or make the information unreadable; notifies",
                  powerSourcesCommand});
    registry.add({{"power-source-type"},
                  "TEXT|none",
                  "the providing power source type (\"AC Power\", \"Battery Power\"); notifies",
                  powerSourceTypeCommand});
    registry.add({{"sleep"},
                  "[--reason TEXT] [--pid N] [--uuid U]",
                  "set the root domain's sleep properties and send the will-sleep event",
                  sleepCommand});
    registry.add(workspaceEventCommand("wake", Workspace::Event::systemDidWake, "send the did-wake event"));
    registry.add(
        workspaceEventCommand("screens-wake", Workspace::Event::screensDidWake, "send the screens-did-wake event"));
    registry.add({{"app"},
                  "PID BUNDLE_ID|none|gone",
                  "a running application with that bundle identifier (none: without one; gone: not running)",
                  appCommand});
    registry.add({{"process"}, "PID PATH|none", "the executable path of a process", processCommand});
    registry.add({{"tool"},
                  "PATH exit N [after S]|fail-launch [TEXT]|hang ... | PATH clear",
                  "script the next runs of a tool, one outcome per run",
                  toolCommand});
    registry.add(printLines({"tool-runs"}, "print one line per tool run: the path and its arguments",
                            [](const auto& machine) { return SimToolsDevice(machine).runs(); }));
    registry.add(printLines({"alerts"}, "print one line per alert shown: its title",
                            [](const auto& machine) { return SimAlertsDevice(machine).titles(); }));
    registry.addShowSection(showPower);
}

} // namespace tavrin
