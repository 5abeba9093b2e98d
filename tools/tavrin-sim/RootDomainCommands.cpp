/*
 * Commands that inspect the simulated root domain and prepare the faults it shows to its users.
 * The handlers validate their arguments and pass a small lambda to withDevice, which opens the
 * device, applies the lambda and turns the outcome into an exit status. They send no event, so a
 * change is seen only by code that uses the device afterwards. Besides the commands, the
 * registration function adds a section to show and a step to reset.
 */
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <ostream>

namespace tavrin {

namespace {

// Counts and seconds are bounded so that a typo cannot make a test wait for days.
constexpr int maxFailures = 1'000'000;
constexpr int maxBlockSeconds = 3600;

using Args = std::vector<std::string>;
using Failure = SimRootDomainDevice::Failure;

// Builds "fail WORD N" for one kind of failure. singleCount accepts 0, which is the value that
// cancels failures still pending. kind is copied into the lambda because the command outlives this
// call.
SimCommand failCommand(const char* word, Failure kind, const char* summary) {
    return {{"fail", word}, "N", summary, [kind](SimCommandContext& c, const Args& args) {
                const auto n = singleCount(args, maxFailures);
                // This tests whether a count was parsed, not whether it is zero, so "fail set 0"
                // goes on to the device.
                if (!n) {
                    return simExitUsage;
                }
                return withDevice<SimRootDomainDevice>(c, [&](auto& rd) { rd.failNext(kind, *n); });
            }};
}

bool showRootDomain(SimCommandContext& c) {
    auto rd = openDevice<SimRootDomainDevice>(c);
    if (!rd) {
        return false;
    }
    auto& o = c.out;
    o << "root domain: service " << (rd->servicePresent() ? "present" : "absent") << ", open "
      << (rd->openFails() ? "failing" : "ok") << "\n";
    o << "  override: " << (rd->overrideSet() ? 1 : 0) << "\n";
    // Read once, so that the summary line and the list below it describe the same moment.
    const auto assertions = rd->assertions();
    // Prints whether there is any assertion, not how many; two assertions still give 1, followed
    // by two detail lines.
    o << "  assertion: " << (assertions.empty() ? 0 : 1) << "\n";
    for (const SimAssertion& a : assertions) {
        o << "    id " << a.id << " pid " << a.pid << " " << a.type << " level " << a.level << " \"" << a.name
          << "\"\n";
    }
    o << "  failing next: set " << rd->pendingFailures(Failure::set) << ", clear "
      << rd->pendingFailures(Failure::clear) << ", assertion " << rd->pendingFailures(Failure::assertion)
      << "; clear blocks " << rd->clearBlockSeconds() << " s\n";
    const auto calls = rd->calls();
    o << "  calls: " << calls.size() << "\n";
    const std::size_t shown = 10;
    // Shows the last ten calls: with 13 calls the loop starts at index 3, with 4 it starts at 0.
    // The sizes are compared before subtracting because the unsigned difference would wrap around
    // for a short log.
    for (std::size_t i = calls.size() > shown ? calls.size() - shown : 0; i < calls.size(); ++i) {
        o << "    " << calls[i] << "\n";
    }
    return true;
}

} // namespace

// Entries with kNoArguments have their argument count checked by the registry, which is why their
// lambdas ignore args. The others leave needs at the default and return simExitUsage themselves
// when singleCount or singleChoice finds no valid value.
void addRootDomainCommands(SimCommandRegistry& registry) {
    registry.add({{"get", "override"},
                  "",
                  "print 1 when the lid-sleep override is set, else 0",
                  [](SimCommandContext& c, const Args&) {
                      return withDevice<SimRootDomainDevice>(
                          c, [&](auto& rd) { c.out << (rd.overrideSet() ? 1 : 0) << "\n"; });
                  },
                  kNoArguments});
    registry.add({{"get", "assertion"},
                  "",
                  "print 1 when a live process holds a power assertion, else 0",
                  [](SimCommandContext& c, const Args&) {
                      return withDevice<SimRootDomainDevice>(
                          c, [&](auto& rd) { c.out << (rd.assertions().empty() ? 0 : 1) << "\n"; });
                  },
                  kNoArguments});
    registry.add(failCommand("set", Failure::set, "the next N override set calls fail (0 cancels)"));
    registry.add(failCommand("clear", Failure::clear, "the next N override clear calls fail (0 cancels)"));
    registry.add(failCommand("assertion", Failure::assertion, "the next N assertion creations fail (0 cancels)"));
    registry.add({{"fail", "open"},
                  "1|0",
                  "opening the root domain fails (1) or works (0)",
                  [](SimCommandContext& c, const Args& args) {
                      // The first word given to singleChoice stands for true, so "1" makes opening
                      // fail and "0" makes it work again.
                      const auto fails = singleChoice(args, "1", "0");
                      if (!fails) {
                          return simExitUsage;
                      }
                      return withDevice<SimRootDomainDevice>(c, [&](auto& rd) { rd.setOpenFails(*fails); });
                  }});
    registry.add({{"fail", "clear-block"},
                  "SECONDS",
                  "the next clear call blocks that long, then answers",
                  [](SimCommandContext& c, const Args& args) {
                      const auto seconds = singleCount(args, maxBlockSeconds);
                      if (!seconds) {
                          return simExitUsage;
                      }
                      return withDevice<SimRootDomainDevice>(c, [&](auto& rd) { rd.setClearBlockSeconds(*seconds); });
                  }});
    registry.add({{"service"},
                  "absent|present",
                  "remove or restore the IOPMrootDomain service",
                  [](SimCommandContext& c, const Args& args) {
                      // present is the true word here, although the synopsis names absent first;
                      // swapping the two would invert the command.
                      const auto present = singleChoice(args, "present", "absent");
                      if (!present) {
                          return simExitUsage;
                      }
                      return withDevice<SimRootDomainDevice>(c, [&](auto& rd) { rd.setServicePresent(*present); });
                  }});
    registry.add({{"calls"},
                  "",
                  "print the root-domain call log, one call a line",
                  [](SimCommandContext& c, const Args&) {
                      return withDevice<SimRootDomainDevice>(c, [&](auto& rd) {
                          // Prints the whole log, whereas the show section stops at the last ten
                          // entries.
                          for (const std::string& line : rd.calls()) {
                              c.out << line << "\n";
                          }
                      });
                  },
                  kNoArguments});
    registry.addShowSection(showRootDomain);
    // A reset step receives the machine without a command context, so openDevice cannot be used.
    // The device is opened directly and the error text travels back in the SimStatus instead of
    // being printed here.
    registry.addResetStep([](const std::shared_ptr<SimMachine>& machine) {
        std::string error;
        auto rd = SimRootDomainDevice::open(machine, error);
        if (!rd) {
            return SimStatus::failure(error);
        }
        return rd->reset();
    });
}

} // namespace tavrin
