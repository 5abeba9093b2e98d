/*
 * Turns command words into actions on the simulated status item, its menu, the menu bar and the
 * global shortcut. Handlers that need the application go through ask, which sends one JSON request
 * over the machine's channel, and exitFor turns the outcome into an exit status. State that
 * belongs to the machine, such as a taken shortcut, is written through a device object instead.
 * menuBarSetting uses both routes: it stores first, then asks a listening application to refresh.
 * addStatusCommands binds the handlers to their words and adds a section to the show command.
 */
#include "platform/sim/desktop/SimHotKeysDevice.h"
#include "platform/sim/desktop/SimMenuBarDevice.h"
#include "platform/sim/machine/SimChannelClient.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QJsonArray>

#include <chrono>
#include <ostream>
#include <sstream>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

constexpr auto replyTimeout = 10s;
constexpr std::size_t maxTitleLength = 4096;

// usage is kept apart from failed so that a request the application rejects as badly worded exits
// like a badly worded command line.
enum class Asked { ok, failed, usage };

// Sends a request to the application; the reply when it did what was asked.
Asked ask(SimCommandContext& c, const QJsonObject& request, QJsonObject* body = nullptr) {
    // Without a machine nothing is sent and no message is added here.
    auto machine = c.machine();
    if (!machine) {
        return Asked::failed;
    }
    const SimChannelReply reply = SimChannelClient::request(*machine, request, replyTimeout);
    // No answer and a refusal are reported differently: the first with the channel's own error,
    // the second with the application's text, or a stock phrase when the reply carries none.
    if (!reply.answered) {
        c.fail(reply.error);
        return Asked::failed;
    }
    // A reply without a boolean ok counts as a refusal, because toBool on a missing value gives
    // false.
    if (!reply.body.value("ok").toBool()) {
        c.fail(reply.body.value("error").toString("the application refused").toStdString());
        return reply.body.value("usage").toBool() ? Asked::usage : Asked::failed;
    }
    // body is filled only on success, so callers must check the result before they read it.
    if (body != nullptr) {
        *body = reply.body;
    }
    return Asked::ok;
}

int exitFor(Asked asked) {
    switch (asked) {
    case Asked::ok:
        return simExitOk;
    case Asked::usage:
        return simExitUsage;
    case Asked::failed:
        break;
    }
    return simExitFailed;
}

// A missing or non-string value is treated as an empty string, so an incomplete reply still prints
// its line.
std::string field(const QJsonValue& value) {
    return escapeField(value.toString().toStdString());
}

// Prints the item's properties one per line, then the rows in the order of the reply. The rows are
// printed from the reply as they come, whatever menuOpen says.
int status(SimCommandContext& c, const std::vector<std::string>&) {
    QJsonObject s;
    if (const Asked asked = ask(c, QJsonObject{{"topic", "status"}}, &s); asked != Asked::ok) {
        return exitFor(asked);
    }
    const bool open = s.value("menuOpen").toBool();
    c.out << "image " << field(s.value("image")) << "\n"
          << "template " << (s.value("template").toBool() ? 1 : 0) << "\n"
          << "label " << field(s.value("label")) << "\n"
          << "tooltip " << field(s.value("tooltip")) << "\n"
          << "menu " << (open ? "open" : "closed") << "\n";
    // An enabled, highlighted row titled Quit prints "row Quit", a tab, "enabled 1", a tab and
    // "highlighted". A separator has no other fields and prints as "row -".
    for (const QJsonValue& v : s.value("rows").toArray()) {
        const QJsonObject row = v.toObject();
        if (row.value("separator").toBool()) {
            c.out << "row -\n";
            continue;
        }
        c.out << "row " << field(row.value("title")) << "\tenabled " << (row.value("enabled").toBool() ? 1 : 0)
              << (row.value("highlighted").toBool() ? "\thighlighted" : "") << "\n";
    }
    return simExitOk;
}

// The first word is the kind of click; the rest is read as pairs of option and value, in either
// order and each option at most once. The whole line is checked before anything is sent.
int click(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.empty() ||
        (args[0] != "left" && args[0] != "right" && args[0] != "control-left" && args[0] != "option-left")) {
        return simExitUsage;
    }
    QJsonObject request{{"topic", "status.click"}, {"kind", QString::fromStdString(args[0])}};
    for (std::size_t i = 1; i < args.size(); i += 2) {
        // An option in last place has no value: for "left --event" i is 1 and i + 1 equals the
        // size, 2.
        if (i + 1 >= args.size()) {
            return simExitUsage;
        }
        // A repeated --paths fails the contains test and ends in the usage error of the last
        // branch; --event works the same way.
        if (args[i] == "--paths" && !request.contains("paths")) {
            QJsonArray paths;
            std::stringstream list(args[i + 1]);
            std::string path;
            // "button,local" gives two paths, while "button,,local" gives an empty one in the
            // middle and is refused. An empty value never enters the loop, which is why the array
            // is tested for emptiness afterwards.
            while (std::getline(list, path, ',')) {
                if (path != "button" && path != "local" && path != "global") {
                    return simExitUsage;
                }
                paths.append(QString::fromStdString(path));
            }
            if (paths.isEmpty()) {
                return simExitUsage;
            }
            request["paths"] = paths;
        } else if (args[i] == "--event" && !request.contains("event")) {
            int number = 0;
            // Zero parses as a count but is refused, so an event number that is sent is at least
            // 1.
            if (!parseCount(args[i + 1], 999999999, number) || number == 0) {
                return simExitUsage;
            }
            request["event"] = number;
        } else {
            return simExitUsage;
        }
    }
    return exitFor(ask(c, request));
}

// close stands alone, while select and highlight need a title that is not empty. The length limit
// counts UTF-8 bytes, not characters.
int menu(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "close") {
        return exitFor(ask(c, QJsonObject{{"topic", "status.menu"}, {"verb", "close"}}));
    }
    if (args.size() != 2 || (args[0] != "select" && args[0] != "highlight") || args[1].empty() ||
        args[1].size() > maxTitleLength) {
        return simExitUsage;
    }
    return exitFor(ask(c, QJsonObject{{"topic", "status.menu"},
                                      {"verb", QString::fromStdString(args[0])},
                                      {"title", QString::fromStdString(args[1])}}));
}

// Stores a menu-bar setting, then has a listening application apply it before this returns.
int menuBarSetting(SimCommandContext& c, const std::function<SimStatus(const SimMenuBarDevice&)>& change) {
    // Storing comes before the refresh because the refresh request carries no value of its own.
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    if (const SimStatus s = change(SimMenuBarDevice(machine)); !s.ok) {
        return c.fail(s.error);
    }
    // With no application listening there is nobody to refresh, and the stored setting alone
    // counts as success. When a refresh is sent and fails, the command fails although the setting
    // stays stored.
    if (!SimChannelClient::listenerPid(*machine)) {
        return simExitOk;
    }
    return exitFor(ask(c, QJsonObject{{"topic", "menubar.refresh"}}));
}

int appearance(SimCommandContext& c, const std::vector<std::string>& args) {
    // The optional tells whether the word was valid, its value which word it was: "light" gives a
    // present false, so !dark is true only for bad arguments.
    const auto dark = singleChoice(args, "dark", "light");
    if (!dark) {
        return simExitUsage;
    }
    return menuBarSetting(c, [&](const SimMenuBarDevice& d) { return d.setDark(*dark); });
}

int menubarHidden(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto hidden = singleChoice(args, "1", "0");
    if (!hidden) {
        return simExitUsage;
    }
    return menuBarSetting(c, [&](const SimMenuBarDevice& d) { return d.setHidden(*hidden); });
}

// A press that does not reach the application is still a successful press: it leaves a note on the
// error stream and exits with simExitOk.
int hotkeyPress(SimCommandContext& c, const std::vector<std::string>&) {
    QJsonObject reply;
    if (const Asked asked = ask(c, QJsonObject{{"topic", "hotkey.press"}}, &reply); asked != Asked::ok) {
        return exitFor(asked);
    }
    if (!reply.value("delivered").toBool()) {
        c.err << "tavrin-sim: the application has not registered Control-Option-Command-L; the press went to other "
                 "programs\n";
    }
    return simExitOk;
}

// Writes the shortcut's ownership straight to the device and sends no request, so it needs no
// listening application.
int hotkeyTaken(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto taken = singleChoice(args, "1", "0");
    if (!taken) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus s = SimHotKeysDevice(machine).setShortcutTaken(*taken);
    return s.ok ? simExitOk : c.fail(s.error);
}

// Asks the application over the channel, unlike hotkeyTaken, so it fails when nobody answers.
int hotkeyRegistered(SimCommandContext& c, const std::vector<std::string>&) {
    QJsonObject reply;
    if (const Asked asked = ask(c, QJsonObject{{"topic", "hotkey.state"}}, &reply); asked != Asked::ok) {
        return exitFor(asked);
    }
    c.out << (reply.value("registered").toBool() ? 1 : 0) << "\n";
    return simExitOk;
}

bool showMenuBar(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    const SimMenuBarDevice::State bar = SimMenuBarDevice(machine).state();
    std::string error;
    const bool taken = SimHotKeysDevice(machine).isTaken(SimHotKeysDevice::shortcut, error);
    // Both devices are read before anything is printed, so a failure leaves no half line. When
    // both fail, only the menu bar's error is reported.
    if (!bar.error.empty() || !error.empty()) {
        c.fail(!bar.error.empty() ? bar.error : error);
        return false;
    }
    c.out << "menu bar: " << (bar.dark ? "dark" : "light") << ", status items "
          << (bar.hidden ? "pushed out of the visible bar" : "shown") << "; Control-Option-Command-L "
          << (taken ? "taken by another program" : "free for the application") << "\n";
    return true;
}

} // namespace

// The handlers here that leave their argument list unnamed are registered with kNoArguments; the
// others check their words themselves.
void addStatusCommands(SimCommandRegistry& registry) {
    registry.add({{"status"},
                  "",
                  "the status item: image, template, label, tooltip, menu open|closed and the open menu's rows",
                  status,
                  kNoArguments});
    registry.add({{"click"},
                  "left|right|control-left|option-left [--paths button,local,global] [--event N]",
                  "click the status item (default: delivered as the platform would)",
                  click});
    registry.add({{"menu"}, "select|highlight TITLE | close", "choose, highlight or dismiss in the open menu", menu});
    registry.add({{"appearance"}, "dark|light", "the system's appearance", appearance});
    registry.add({{"menubar", "hidden"}, "1|0", "push the status item out of the visible bar, or back", menubarHidden});
    registry.add({{"hotkey", "press"}, "", "press Control-Option-Command-L", hotkeyPress, kNoArguments});
    registry.add({{"hotkey", "taken"}, "1|0", "another program owns Control-Option-Command-L, or not", hotkeyTaken});
    registry.add({{"hotkey", "registered"},
                  "",
                  "prints 1 when the application holds Control-Option-Command-L, else 0",
                  hotkeyRegistered,
                  kNoArguments});
    registry.addShowSection(showMenuBar);
}

} // namespace tavrin
