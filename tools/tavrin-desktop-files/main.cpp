// tavrin-desktop-files: prints one of the files that install Tavrin on a freedesktop desktop, for the paths given,
// from the same functions the running application writes its own with. Used by scripts/install-linux and by the
// package build, so that the three writers cannot disagree.
//   tavrin-desktop-files menu|url|login|login-hidden|agent|unit|bus --app PATH --ctl PATH --watchdog PATH
// It also switches "Open at login" of the copy at --app for this user, through the application's own login item,
// as its General pane does (exit status 0 done, 1 refused):
//   tavrin-desktop-files open-at-login on|off --app PATH

#include "Tavrin/automation/AutomationIntents.h"
#include "platform/linux/DesktopFiles.h"
#include "platform/linux/SystemdAgentService.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* verbOf(tavrin::AutomationAction action) {
    switch (action) {
    case tavrin::AutomationAction::arm:
        return "arm";
    case tavrin::AutomationAction::disarm:
        return "disarm";
    case tavrin::AutomationAction::toggle:
        return "toggle";
    case tavrin::AutomationAction::status:
        break;
    }
    return "status";
}

int usage() {
    std::fprintf(stderr, "usage: tavrin-desktop-files menu|url|login|login-hidden|agent|unit|bus --app PATH --ctl PATH "
                         "--watchdog PATH\n       tavrin-desktop-files open-at-login on|off --app PATH\n");
    return 2;
}

int openAtLogin(const std::string& wanted, const std::string& app) {
    if ((wanted != "on" && wanted != "off") || app.empty()) {
        return usage();
    }
    const auto items = tavrin::XdgAutostartLoginItems::forUser(app);
    if (!(wanted == "on" ? items->registerItem() : items->unregisterItem())) {
        std::fprintf(stderr, "tavrin-desktop-files: Open at login could not be switched %s\n", wanted.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string kind = argv[1];
    if (kind == "open-at-login") {
        return argc == 5 && std::string(argv[3]) == "--app" ? openAtLogin(argv[2], argv[4]) : usage();
    }
    std::map<std::string, std::string> paths;
    for (int i = 2; i + 1 < argc; i += 2) {
        paths[argv[i]] = argv[i + 1];
    }
    if ((argc - 2) % 2 != 0) {
        return usage();
    }
    std::optional<std::string> text;
    if (kind == "menu") {
        // The launcher's actions are the Shortcuts actions, under their titles.
        std::vector<tavrin::DesktopFiles::Action> actions;
        for (const auto& shortcut : tavrin::AutomationIntents::kShortcuts) {
            actions.push_back({verbOf(shortcut.action), shortcut.title, verbOf(shortcut.action)});
        }
        text = tavrin::DesktopFiles::menuEntry(paths["--app"], paths["--ctl"], actions);
    } else if (kind == "url") {
        text = tavrin::DesktopFiles::urlHandlerEntry(paths["--ctl"]);
    } else if (kind == "login" || kind == "login-hidden") {
        text = tavrin::DesktopFiles::loginEntry(paths["--app"], kind == "login-hidden");
    } else if (kind == "agent") {
        text = tavrin::DesktopFiles::agentEntry(paths["--watchdog"]);
    } else if (kind == "unit") {
        if (const auto exec = tavrin::SystemdAgentService::execStart(paths["--watchdog"])) {
            text = tavrin::SystemdAgentService::unitText(*exec);
        }
    } else if (kind == "bus") {
        text = tavrin::DesktopFiles::busService(paths["--app"]);
    } else {
        return usage();
    }
    if (!text) {
        std::fprintf(stderr, "tavrin-desktop-files: a path for %s is missing, relative or cannot be written into it\n",
                     kind.c_str());
        return 1;
    }
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
