/*
 * Reads and edits the simulated machine's system state: login item, model, OS version and
 * reduce-motion setting. The commands that change it check their words first and then pass a small
 * edit to withSystem, which applies it through SimSystemDevice and turns the result into an exit
 * status. None of these edits sends a request to the application. The settings command is
 * different: it runs two other registered commands in turn.
 */
#include "platform/sim/desktop/SimSystemDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

// fn gets the state to edit in place, so each command touches just its own fields and leaves the
// others as they were.
int withSystem(SimCommandContext& c, const std::function<void(SimSystemDevice::State&)>& fn) {
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimStatus s = SimSystemDevice(machine).change(fn);
    return s.ok ? simExitOk : c.fail(s.error);
}

// Prints the bare status number, whose meanings are listed in this command's help text.
int loginItem(SimCommandContext& c, const std::vector<std::string>&) {
    auto machine = c.machine();
    std::string error;
    const auto state = SimSystemDevice(machine).state(error);
    if (!state) {
        return c.fail(error);
    }
    c.out << state->loginItemStatus << "\n";
    return simExitOk;
}

// Sets both fields together, so that choosing 0, 1 or 3 also clears a need for approval left by an
// earlier 2.
int loginItemStatus(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto status = singleCount(args, 3);
    if (!status) {
        return simExitUsage;
    }
    // Status 2 stands for a machine that asks the user before a login item runs: registering again waits too.
    return withSystem(c, [&](SimSystemDevice::State& s) {
        s.loginItemStatus = *status;
        s.loginNeedsApproval = *status == 2;
    });
}

// Clears the need for approval in any case but raises the status only from 2 to 1. With status 0
// the item stays unregistered, and a later registration no longer has to wait.
int loginItemApprove(SimCommandContext& c, const std::vector<std::string>&) {
    return withSystem(c, [](SimSystemDevice::State& s) {
        s.loginNeedsApproval = false;
        if (s.loginItemStatus == 2) {
            s.loginItemStatus = 1;
        }
    });
}

// Replaces the number of failures rather than adding to it, so 0 cancels those still to come.
int loginItemFail(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto count = singleCount(args, 1000);
    if (!count) {
        return simExitUsage;
    }
    return withSystem(c, [&](SimSystemDevice::State& s) { s.loginFailures = *count; });
}

// The words after the command are the text, so an unquoted "os-version Version 15.3 (Build 24D60)" works too.
int setText(SimCommandContext& c, const std::vector<std::string>& args, std::string SimSystemDevice::State::*field) {
    // field is a pointer to a member of the state, which lets model and os-version share this
    // code.
    std::string text;
    // Words are joined by single spaces, so "Version" and "15.3" become "Version 15.3". Wider gaps
    // that the shell has already split on are not restored.
    for (const std::string& word : args) {
        text += (text.empty() ? "" : " ") + word;
    }
    // The test is on the words, not on the text: no word at all is a usage error, while one quoted
    // empty word stores an empty string. The limit of 256 counts bytes.
    if (args.empty() || text.size() > 256) {
        return simExitUsage;
    }
    return withSystem(c, [&](SimSystemDevice::State& s) { s.*field = text; });
}

int reduceMotion(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto on = singleChoice(args, "1", "0");
    if (!on) {
        return simExitUsage;
    }
    return withSystem(c, [&](SimSystemDevice::State& s) { s.reduceMotion = *on; });
}

// Returns false after reporting an error and prints its line only once the state has been read.
bool showSystem(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    std::string error;
    const auto s = SimSystemDevice(machine).state(error);
    if (!s) {
        c.fail(error);
        return false;
    }
    c.out << "system: " << s->osVersion << ", model " << s->model << ", reduce motion " << (s->reduceMotion ? 1 : 0)
          << ", login item " << s->loginItemStatus << "\n";
    return true;
}

} // namespace

// Each entry pairs command words with a handler; model and os-version differ only in the member
// they hand to setText.
void addSystemCommands(SimCommandRegistry& registry) {
    registry.add({{"login-item"},
                  "",
                  "the login-item status: 0 not registered, 1 enabled, 2 requires approval, 3 not found",
                  loginItem,
                  kNoArgumentsMachine});
    registry.add(
        {{"login-item", "status"}, "0|1|2|3", "set the status (2: registering needs approval)", loginItemStatus});
    registry.add({{"login-item", "approve"}, "", "the user approves the login item", loginItemApprove, kNoArguments});
    registry.add({{"login-item", "fail"}, "N", "the next N register or unregister calls fail", loginItemFail});
    registry.add({{"model"},
                  "TEXT",
                  "the hardware model string (default Mac15,3)",
                  [](SimCommandContext& c, const std::vector<std::string>& a) {
                      return setText(c, a, &SimSystemDevice::State::model);
                  }});
    registry.add({{"os-version"},
                  "TEXT",
                  "the OS version string (default \"Version 15.2 (Build 24C101)\")",
                  [](SimCommandContext& c, const std::vector<std::string>& a) {
                      return setText(c, a, &SimSystemDevice::State::osVersion);
                  }});
    registry.add({{"reduce-motion"}, "1|0", "the user's reduce-motion setting", reduceMotion});
    // The handler keeps a reference to the registry because it runs other commands from it, so the
    // registry must stay alive and in place for as long as its commands can run.
    registry.add({{"settings", "open"},
                  "",
                  "the same action as the status menu's \"Settings\u2026\"",
                  [&registry](SimCommandContext& c, const std::vector<std::string>& a) {
                      if (!a.empty()) {
                          return simExitUsage;
                      }
                      // The click has to come first, since menu select chooses from the open menu.
                      // If the click fails, its status is returned and nothing is selected.
                      if (const int opened = registry.run({"click", "left"}, c); opened != simExitOk) {
                          return opened;
                      }
                      // The title ends in the single character U+2026, not in three dots.
                      return registry.run({"menu", "select", "Settings\u2026"}, c);
                  }});
    registry.addShowSection(showSystem);
}

} // namespace tavrin
