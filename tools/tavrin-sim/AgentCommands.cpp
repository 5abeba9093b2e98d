/*
 * Adds the commands of tavrin-sim that inspect the simulated background agent, stop it and give it
 * faults. A handler checks its words first and returns the usage status for wrong ones, then opens
 * the context's machine and works through a SimAgentLauncher on it. Changes to the agent's state
 * go through one update helper, so a failed update is reported in the same way for all of them.
 * The missing-launchctl fault is the exception: it is scripted on the simulated tools device
 * instead. The agent also contributes a section to the show output and a step to the reset.
 */
#include "tools/tavrin-sim/CommandGroups.h"

#include "core/ServiceTarget.h"
#include "platform/sim/agent/SimAgentLauncher.h"
#include "platform/sim/power/SimToolsDevice.h"

#include <ostream>

namespace tavrin {

namespace {

// Stands in wherever the state has no label yet: for the definition's file name, for a
// registration made by hand and for the launchctl target.
const std::string kLabel = "com.velmar.tavrin.agent";
const std::string kLaunchctl = "/bin/launchctl";
// How many runs in a row the missing tool is scripted to fail. A kickstart and 3 waits of 11
// prints make 34 runs, so 500 covers 14 such checks.
constexpr std::size_t kMissingRuns = 500;

// Runs fn on the agent launcher of the context's machine: simExitFailed when the machine cannot be opened, else
// what fn returns.
template <class Fn> int withLauncher(SimCommandContext& context, Fn&& fn) {
    const auto machine = context.machine();
    if (!machine) {
        return simExitFailed;
    }
    // The launcher lives only for this call, so fn must not keep the reference it is given.
    SimAgentLauncher launcher(machine);
    return fn(launcher);
}

int stopWatchdog(SimCommandContext& context, SimAgentLauncher& launcher) {
    return launcher.stopWatchdog() ? simExitOk : context.fail("the watchdog could not be stopped");
}

// Applies fn to the agent's state through the launcher's update and turns a failure into a message
// and an exit status. Handlers check their arguments before calling it, so a usage error leaves
// the state as it was.
int change(SimCommandContext& context, const std::function<void(SimAgentState&)>& fn) {
    return withLauncher(context, [&](SimAgentLauncher& launcher) {
        std::string error;
        return launcher.update(fn, &error) ? simExitOk : context.fail(error);
    });
}

// Returns nothing both when the machine cannot be opened and when the state cannot be loaded. The
// load error is reported here, so callers just return their failure status without a second
// message.
std::optional<SimAgentState> read(SimCommandContext& context) {
    const auto machine = context.machine();
    if (!machine) {
        return std::nullopt;
    }
    SimAgentLauncher::Loaded loaded = SimAgentLauncher(machine).load();
    if (!loaded.state) {
        context.fail(loaded.error);
    }
    return loaded.state;
}

// All three conditions are needed for the short way out: a forced status or a registration has to
// reach serviceStatus even while no bundle is recorded. That call gets the definition's file name,
// the label plus ".plist", with the default label when none is set.
int reportedStatus(const SimAgentState& s) {
    // Before any registration the bundle is the build's own, which carries the definition.
    if (s.bundle.empty() && !s.statusOverride && !s.registered) {
        return 0;
    }
    return SimAgentLauncher::serviceStatus(s, s.bundle, (s.label.empty() ? kLabel : s.label) + ".plist");
}

bool parseStatus(const std::string& text, int& value) {
    // Any 32-bit number, so that unexpected statuses (for example 7 or -1) can be reported.
    const bool negative = !text.empty() && text[0] == '-';
    int magnitude = 0;
    // The sign is cut off and put back afterwards: "-1" is parsed as 1 and becomes -1. The limit
    // of one billion keeps the magnitude and its negative within an int. On failure the caller's
    // value stays untouched.
    if (!parseCount(negative ? text.substr(1) : text, 1'000'000'000, magnitude)) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Words for the show output. The default case is reachable, because a forced status may be a
// number outside 0 to 3, such as 7.
const char* statusName(int status) {
    switch (status) {
    case 0:
        return "not registered";
    case 1:
        return "enabled";
    case 2:
        return "requires approval";
    case 3:
        return "not found";
    default:
        return "unexpected";
    }
}

// What the service manager reports, and the watchdog it runs.
void addAgentStatusCommands(SimCommandRegistry& registry) {
    registry.add({{"get", "agent-status"},
                  "",
                  "the agent status the service manager reports (0 not registered, 1 enabled, 2 requires approval, "
                  "3 not found)",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      const auto s = read(c);
                      if (!s) {
                          return simExitFailed;
                      }
                      c.out << reportedStatus(*s) << "\n";
                      return simExitOk;
                  },
                  kNoArguments});
    registry.add({{"set", "agent-status"},
                  "N|auto",
                  "report status N from now on (2 keeps crash recovery off); auto reports the real one",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      int status = 0;
                      // "auto" is tested before the parser, which would reject it; status then
                      // stays 0 and is not used.
                      if (args.size() != 1 || (args[0] != "auto" && !parseStatus(args[0], status))) {
                          return simExitUsage;
                      }
                      return change(c, [&](SimAgentState& s) {
                          // An empty override means that the real status is reported again, which
                          // differs from forcing status 0.
                          s.statusOverride = args[0] == "auto" ? std::nullopt : std::optional<int>(status);
                      });
                  }});
    registry.add({{"get", "watchdog-pid"},
                  "",
                  "the pid of the watchdog the agent launcher started, 0 when none runs",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      // The state is read first so that an unreadable one ends in a failure and is
                      // not mistaken for pid 0, which means that no watchdog runs.
                      if (!read(c)) {
                          return simExitFailed;
                      }
                      return withLauncher(c, [&](SimAgentLauncher& launcher) {
                          c.out << launcher.runningWatchdogPid() << "\n";
                          return simExitOk;
                      });
                  },
                  kNoArguments});
}

// Stopping the watchdog, tearing everything down, removing the registration.
void addAgentLifecycleCommands(SimCommandRegistry& registry) {
    registry.add({{"agent", "stop"},
                  "",
                  "stop the watchdog the agent launcher started (SIGTERM, then SIGKILL); the registration stays",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      // Leaves the registered flag alone, unlike the unregister command below,
                      // which clears it first.
                      return withLauncher(c, [&](SimAgentLauncher& launcher) { return stopWatchdog(c, launcher); });
                  },
                  kNoArguments});
    registry.add({{"agent", "teardown"},
                  "",
                  "clean-up for tests: no more spawns, stop the watchdog, kill every Tavrin process of this "
                  "state directory (also one the watchdog relaunched)",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      return withLauncher(c, [&](SimAgentLauncher& launcher) {
                          c.out << launcher.teardown() << "\n";
                          return simExitOk;
                      });
                  },
                  kNoArguments});
    registry.add({{"agent", "unregister"},
                  "",
                  "remove the registration (as the login-items settings do) and stop its watchdog",
                  [](SimCommandContext& c, const std::vector<std::string>&) {
                      // The registration goes first, and the watchdog is stopped only if that
                      // worked. The other way round, a failed update would leave a registered
                      // agent whose watchdog had just been stopped. If the stop fails, the
                      // registration is already gone and the command still reports failure.
                      const int rc = change(c, [](SimAgentState& s) { s.registered = false; });
                      if (rc != simExitOk) {
                          return rc;
                      }
                      return withLauncher(c, [&](SimAgentLauncher& launcher) { return stopWatchdog(c, launcher); });
                  },
                  kNoArguments});
}

// Faults of the registration, the spawn and the code signature.
void addAgentFaultCommands(SimCommandRegistry& registry) {
    registry.add({{"agent", "approval"},
                  "required|granted",
                  "whether the login-items settings hold the agent back (registered but never run)",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      const std::optional<bool> required = singleChoice(args, "required", "granted");
                      // This tests whether a valid word was given, not which one: "granted" yields
                      // an optional that holds false, passes this check and is stored as false.
                      if (!required) {
                          return simExitUsage;
                      }
                      return change(c, [&](SimAgentState& s) { s.approvalRequired = *required; });
                  }});
    registry.add({{"agent", "spawn"},
                  "on|off",
                  "off: registrations and kickstarts are accepted but no watchdog ever comes up",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      const std::optional<bool> spawns = singleChoice(args, "on", "off");
                      if (!spawns) {
                          return simExitUsage;
                      }
                      // Only sets the flag for spawns; the handler does not stop a watchdog that
                      // is already up.
                      return change(c, [&](SimAgentState& s) { s.spawns = *spawns; });
                  }});
    registry.add({{"fail", "register"},
                  "N [ERROR TEXT]",
                  "the next N registrations fail with the error text (default \"Operation not permitted\")",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      int count = 0;
                      if (args.empty() || !parseCount(args[0], 1000, count)) {
                          return simExitUsage;
                      }
                      std::string text;
                      for (std::size_t i = 1; i < args.size(); ++i) {
                          // Joins the remaining words with single spaces, so the error text needs
                          // no quotes: "3 disk full" gives a count of 3 and the text "disk full".
                          text += (i > 1 ? " " : "") + args[i];
                      }
                      return change(c, [&](SimAgentState& s) {
                          // Count and text are both replaced, not added to: a second command with
                          // 2 after one with 5 leaves 2 failures, and the default text returns
                          // unless a new one is given.
                          s.registerFailures = count;
                          s.registerError = text.empty() ? "Operation not permitted" : text;
                      });
                  }});
    registry.add({{"agent", "bundle"},
                  "PATH",
                  "point the registration at another copy of the bundle (an older one that may be gone)",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      // The path has to be absolute, but whether it exists is not checked, since
                      // pointing at a copy that is gone is one of the uses.
                      if (args.size() != 1 || args[0].empty() || args[0].front() != '/') {
                          return simExitUsage;
                      }
                      return change(c, [&](SimAgentState& s) {
                          s.registered = true;
                          s.bundle = args[0];
                          // Fills in a label only when there is none, so an existing registration
                          // keeps its own. Without it the show output would name a registration
                          // with an empty label.
                          if (s.label.empty()) {
                              s.label = kLabel;
                          }
                      });
                  }});
    registry.add({{"agent", "signature"},
                  "developer|adhoc|unavailable",
                  "the build's code signature: Developer ID, ad-hoc (flag 0x2), or no signing information",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      if (args.size() != 1 ||
                          (args[0] != "developer" && args[0] != "adhoc" && args[0] != "unavailable")) {
                          return simExitUsage;
                      }
                      return change(c, [&](SimAgentState& s) {
                          // Three words map onto two flags: "developer" is not ad-hoc and
                          // available, "adhoc" is both, "unavailable" is neither. Both flags are
                          // written each time, so nothing of the previous choice remains.
                          s.adhoc = args[0] == "adhoc";
                          s.signatureAvailable = args[0] != "unavailable";
                      });
                  }});
    registry.add(
        {{"agent", "print"},
         "normal|garbled|empty",
         "what \"launchctl print\" writes: the description, the same with bytes that are not UTF-8, or nothing",
         [](SimCommandContext& c, const std::vector<std::string>& args) {
             if (args.size() != 1 || (args[0] != "normal" && args[0] != "garbled" && args[0] != "empty")) {
                 return simExitUsage;
             }
             // The word itself is stored, and showAgent compares it with "normal" to decide
             // whether to list a fault. Renaming a word here means changing that comparison too.
             return change(c, [&](SimAgentState& s) { s.printOutput = args[0]; });
         }});
}

// The simulated /bin/launchctl: missing, and what it writes.
void addLaunchctlCommands(SimCommandRegistry& registry) {
    registry.add({{"agent", "launchctl"},
                  "present|missing",
                  "missing: /bin/launchctl cannot be started (its next runs are scripted to fail to launch)",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      const std::optional<bool> present = singleChoice(args, "present", "missing");
                      if (!present) {
                          return simExitUsage;
                      }
                      const auto machine = c.machine();
                      if (!machine) {
                          return simExitFailed;
                      }
                      SimToolsDevice tools(machine);
                      // Clearing comes first in both cases. For "present" it is the whole job; for
                      // "missing" it removes earlier scripts before the new failures are added. It
                      // also drops other outcomes scripted for this tool.
                      SimStatus status = tools.clearScripts(kLaunchctl);
                      if (status.ok && !*present) {
                          // More runs than one launch's check makes (a kickstart, 3 waits of 11 prints).
                          SimToolOutcome missing;
                          missing.kind = SimToolOutcome::Kind::launchFailure;
                          missing.error = SimToolsDevice::kMissingToolError;
                          // Overwrites the status of the clearing, which is known to be good here,
                          // so the one check below reports whichever step failed.
                          status = tools.script(kLaunchctl, std::vector<SimToolOutcome>(kMissingRuns, missing));
                      }
                      return status.ok ? simExitOk : c.fail(status.error);
                  }});
    registry.add({{"agent", "launchctl-output"},
                  "kickstart|print",
                  "run the simulated /bin/launchctl on the agent's service target and print what it writes",
                  [](SimCommandContext& c, const std::vector<std::string>& args) {
                      if (args.size() != 1 || (args[0] != "kickstart" && args[0] != "print")) {
                          return simExitUsage;
                      }
                      return withLauncher(c, [&](SimAgentLauncher& launcher) {
                          const auto s = launcher.load().state;
                          // A state that cannot be loaded is no error here: the default label is
                          // used and the tool is still run.
                          const std::string label = s && !s->label.empty() ? s->label : kLabel;
                          const auto result = launcher.launchctl({args[0], serviceTarget(label)});
                          c.out << result.standardOutput;
                          // The output is written before the status is looked at, so it can be
                          // seen for a failed run as well. Any status other than 0 becomes the
                          // general failure status.
                          return result.status == 0 ? simExitOk : simExitFailed;
                      });
                  }});
}

// The agent's part of "tavrin-sim show": its status, registration, watchdog and the faults set.
bool showAgent(SimCommandContext& c) {
    // Read before anything is printed, so a failure leaves no half-written section.
    const auto s = read(c);
    if (!s) {
        return false;
    }
    const int status = reportedStatus(*s);
    c.out << "agent: status " << status << " (" << statusName(status) << (s->statusOverride ? ", forced" : "") << ")\n";
    // Goes by the flag alone: unregistering leaves the label and bundle in the state, and they
    // must not be shown as a registration.
    c.out << "  registration: " << (s->registered ? s->label + " from " + s->bundle : std::string("none")) << "\n";
    const int pid = SimAgentLauncher(c.machine()).runningWatchdogPid();
    c.out << "  watchdog: " << (pid > 0 ? "pid " + std::to_string(pid) : std::string("not running")) << ", started "
          << s->spawnCount << " time(s)"
          << (s->lastSpawnError.empty() ? "" : ", last spawn failed: " + s->lastSpawnError) << "\n";
    std::string faults;
    // Appends a fault with a comma before all but the first: approval held back and an ad-hoc
    // signature give "approval required, ad-hoc signed". An empty string at the end means that no
    // fault is set.
    auto add = [&](bool on, const std::string& text) {
        if (on) {
            faults += (faults.empty() ? "" : ", ") + text;
        }
    };
    add(s->approvalRequired, "approval required");
    // Here and for the signing information the fault is the flag being false, so the tests are
    // negated.
    add(!s->spawns, "spawn off");
    add(s->registerFailures > 0,
        std::to_string(s->registerFailures) + " registration failure(s) (" + s->registerError + ")");
    add(s->adhoc, "ad-hoc signed");
    add(!s->signatureAvailable, "no signing information");
    add(s->printOutput != "normal", "print " + s->printOutput);
    c.out << "  faults: " << (faults.empty() ? "none" : faults) << "\n";
    return true;
}

// A fresh machine has no agent, so a watchdog started for the old one must not stay behind.
SimStatus resetAgent(const std::shared_ptr<SimMachine>& machine) {
    // The stop has to happen while the agent's record can still be read, because the launcher
    // finds the watchdog through it. A watchdog that will not stop makes this step fail.
    SimAgentLauncher launcher(machine);
    // An unreadable record names no process; the reset removes it.
    if (launcher.load().state && !launcher.stopWatchdog()) {
        return SimStatus::failure("the watchdog started by the agent launcher could not be stopped");
    }
    return SimStatus::success();
}

} // namespace

// The one function here that other code can call. Besides the commands it hooks the agent into two
// shared ones: without the last two calls, show would leave the agent out and a reset would not
// stop the old watchdog.
void addAgentCommands(SimCommandRegistry& registry) {
    addAgentStatusCommands(registry);
    addAgentLifecycleCommands(registry);
    addAgentFaultCommands(registry);
    addLaunchctlCommands(registry);
    registry.addShowSection(showAgent);
    registry.addResetStep(resetAgent);
}

} // namespace tavrin
