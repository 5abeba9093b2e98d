// tavrin-sim commands of the closing gesture as a person makes it: the displays the sheet appears on, a close of
// the lid with Option held (in real time, 30 angle steps a second), and what the application's overlay shows.
#include "platform/sim/displays/SimDisplaysDevice.h"
#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "platform/sim/power/SimPowerEvents.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QJsonArray>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace tavrin {

namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using umbra::EventSourceState;

// The limit on each request made here, both for events sent by deliver and for the overlay query.
constexpr auto answerTimeout = std::chrono::milliseconds(5000);
// Sets the period of the close: one step lasts 1/30 s, about 33 ms, so the default 1.5 s makes 45
// steps.
constexpr double stepsPerSecond = 30;
constexpr int maxDegrees = 360;
constexpr double maxSeconds = 60;
// Reads that fail while the close stalls: far more than any close lasts.
constexpr int stallReads = 1'000'000;

// Tells the running application about an event, if one listens; waits until it has taken it.
int deliver(SimCommandContext& c, SimMachine& machine, const QJsonObject& event) {
    // No listener counts as success. The callers store their change in the machine before they
    // call this, so the event is only a notice to an application that is already running.
    if (!SimChannelClient::listenerPid(machine)) {
        return simExitOk;
    }
    const SimChannelReply reply = SimChannelClient::request(machine, event, answerTimeout);
    if (!reply.answered) {
        // The stored change stays in place when this fails; only the notice went unanswered.
        return c.fail("the application did not take the event: " + reply.error);
    }
    return simExitOk;
}

void describeScreen(std::ostream& o, const ScreenInfo& s) {
    o << (s.builtIn ? "builtin " : "external ") << s.frame.x << " " << s.frame.y << " " << s.frame.width << " "
      << s.frame.height << " scale " << s.scale;
    // The notch is the gap between the two areas beside it. With a left area ending at x 600, a
    // right one starting at 800 and an inset of 32, this prints "notch 200x32". All three values
    // must be there, or the part is left out.
    if (s.topSafeAreaInset > 0 && s.auxiliaryTopLeftArea && s.auxiliaryTopRightArea) {
        o << " notch " << (s.auxiliaryTopRightArea->x - s.auxiliaryTopLeftArea->maxX()) << "x" << s.topSafeAreaInset;
    }
    o << "\n";
}

int displaysCommand(SimCommandContext& c, const Args& args) {
    if (args.size() > 1) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    SimDisplaysDevice displays(machine);
    if (args.empty()) {
        const auto layout = displays.layout();
        if (!layout) {
            return c.fail("the displays document cannot be read");
        }
        c.out << SimDisplaysDevice::layoutName(*layout) << "\n";
        for (const ScreenInfo& s : SimDisplaysDevice::screensOf(*layout)) {
            describeScreen(c.out, s);
        }
        return simExitOk;
    }
    // Parsed before anything is stored, so an unknown layout name leaves the present layout as it
    // was.
    const auto layout = SimDisplaysDevice::parseLayout(args[0]);
    if (!layout) {
        return simExitUsage;
    }
    // The layout must be stored before the event goes out: the event carries only its topic, so an
    // application that reacts by reading the displays has to find the new layout there.
    if (const SimStatus status = displays.setLayout(*layout); !status.ok) {
        return c.fail(status.error);
    }
    return deliver(c, *machine, QJsonObject{{"topic", SimDisplaysDevice::changedTopic}});
}

// Whether the displays composite translucent windows, as a desktop with a compositing manager does.
int translucencyCommand(SimCommandContext& c, const Args& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0] != "on" && args[0] != "off")) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    SimDisplaysDevice displays(machine);
    if (args.empty()) {
        c.out << (displays.translucentWindows() ? "on" : "off") << "\n";
        return simExitOk;
    }
    if (const SimStatus status = displays.setTranslucentWindows(args[0] == "on"); !status.ok) {
        return c.fail(status.error);
    }
    // The same topic as for a new layout, again with no word of what changed.
    return deliver(c, *machine, QJsonObject{{"topic", SimDisplaysDevice::changedTopic}});
}

int overlayCommand(SimCommandContext& c, const Args&) {
    auto machine = c.machine();
    const SimChannelReply reply =
        SimChannelClient::request(*machine, QJsonObject{{"topic", SimDisplaysDevice::overlayTopic}}, answerTimeout);
    // Two failures are kept apart: no answer at all, and an answer whose "ok" is false and which
    // brings its own error text.
    if (!reply.answered) {
        return c.fail("the application did not answer: " + reply.error);
    }
    const QJsonObject& r = reply.body;
    if (!r.value("ok").toBool()) {
        return c.fail("the application cannot describe its overlay: " + r.value("error").toString().toStdString());
    }
    // QJsonArray::at gives an undefined value past the end and toInt turns that into 0, so a
    // missing or short frame prints zeros.
    const QJsonArray frame = r.value("frame").toArray();
    auto& o = c.out;
    o << "visible " << (r.value("visible").toBool() ? 1 : 0) << "\n";
    o << "screen " << r.value("screen").toString().toStdString() << "\n";
    o << "frame " << frame.at(0).toInt() << " " << frame.at(1).toInt() << " " << frame.at(2).toInt() << " "
      << frame.at(3).toInt() << "\n";
    // Both settings stay on the stream, so the progress, target and alpha below all get three
    // decimals: 0.5 prints as 0.500.
    o << std::fixed << std::setprecision(3);
    o << "progress " << r.value("progress").toDouble() << "\n";
    o << "target " << r.value("target").toDouble() << "\n";
    o << "alpha " << r.value("alpha").toDouble() << "\n";
    o << "rendering " << (r.value("rendering").toBool() ? 1 : 0) << "\n";
    o << "shaped " << (r.value("shaped").toBool() ? 1 : 0) << "\n";
    return simExitOk;
}

// One close of the lid as a person makes it.
struct CloseGesture {
    // Angles are in degrees. A gesture that comes from parseCloseGesture has to below from, and
    // stallAt and reopenAt, when set, at least to and below from; closeGestureCommand relies on
    // this.
    int from = 110;
    int to = 5;
    double seconds = 1.5;
    // The key states in which Option is held: hid for hidSystem, session for combinedSession.
    // Either, both or neither may be set.
    bool hid = true;
    bool session = true;
    // The angle from which the sensor's reads fail while the lid goes on moving; unset means that
    // they do not.
    std::optional<int> stallAt;
    // The angle at which the lid turns back up to from. Setting it also makes shut false.
    std::optional<int> reopenAt;
    bool shut = true;
};

// parseCount keeps to the upper limit and the second test refuses 0, so an accepted angle lies
// between 1 and 360.
bool parseDegrees(const std::string& text, int& value) {
    return parseCount(text, maxDegrees, value) && value >= 1;
}

bool parseSeconds(const std::string& text, double& value) {
    std::istringstream in(text);
    double v = 0;
    // The eof test makes the number fill the whole text: "1.5" passes, "1.5s" does not. The
    // caller's value is written only after every check has passed.
    if (!(in >> v) || !in.eof() || !std::isfinite(v) || v <= 0 || v > maxSeconds) {
        return false;
    }
    value = v;
    return true;
}

std::optional<CloseGesture> parseCloseGesture(const Args& args) {
    CloseGesture g;
    bool shutGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        int degrees = 0;
        // These two take no value, so they are handled before the hasValue test and may stand
        // last. If both are given, the later one wins.
        if (a == "--shut" || a == "--no-shut") {
            g.shut = a == "--shut";
            shutGiven = true;
        } else if (!hasValue) {
            // Everything else needs a value after it, so a last word standing alone is refused,
            // whether it is a known option or not. This also keeps the args[++i] below within the
            // list.
            return std::nullopt;
        } else if (a == "--from" || a == "--to" || a == "--stall-at" || a == "--reopen-at") {
            if (!parseDegrees(args[++i], degrees)) {
                return std::nullopt;
            }
            if (a == "--from") {
                g.from = degrees;
            } else if (a == "--to") {
                g.to = degrees;
            } else if (a == "--stall-at") {
                g.stallAt = degrees;
            } else {
                g.reopenAt = degrees;
            }
        } else if (a == "--seconds") {
            if (!parseSeconds(args[++i], g.seconds)) {
                return std::nullopt;
            }
        } else if (a == "--option") {
            const std::string& which = args[++i];
            if (which != "hid" && which != "session" && which != "both" && which != "none") {
                return std::nullopt;
            }
            // Both flags are written each time, so a later --option replaces an earlier one and
            // "none" clears the two defaults.
            g.hid = which == "hid" || which == "both";
            g.session = which == "session" || which == "both";
        } else {
            return std::nullopt;
        }
    }
    // A lid that turns back before it closes is not shut at the end.
    if (g.reopenAt) {
        // An explicit --shut contradicts --reopen-at and is refused. The default shut is simply
        // turned off, which is why shutGiven is tracked.
        if (shutGiven && g.shut) {
            return std::nullopt;
        }
        g.shut = false;
    }
    // Checked after all the options are read, so their order does not matter. From 110 to 5, a
    // turn or stall may lie at 5 to 109, but not at 110, where the lid already starts.
    const auto between = [&](const std::optional<int>& a) { return !a || (*a < g.from && *a >= g.to); };
    if (g.to >= g.from || !between(g.stallAt) || !between(g.reopenAt)) {
        return std::nullopt;
    }
    return g;
}

// The one line that says what the close did.
void reportCloseGesture(std::ostream& out, const CloseGesture& g, bool reopened, bool stalled) {
    // A turn at 60 reads "110 -> 60 degrees -> 110". The seconds printed further on are those
    // asked for, not a measured time.
    out << "close-gesture: " << g.from << " -> " << (reopened ? *g.reopenAt : g.to) << " degrees";
    if (reopened) {
        out << " -> " << g.from;
    }
    out << " in " << g.seconds << " s, Option "
        << (g.hid && g.session ? "both"
            : g.hid            ? "hid"
            : g.session        ? "session"
                               : "none");
    if (stalled) {
        out << ", sensor silent from " << *g.stallAt << " degrees";
    }
    out << (g.shut ? ", lid shut" : ", lid not shut") << "\n";
}

int closeGestureCommand(SimCommandContext& c, const Args& args) {
    const auto g = parseCloseGesture(args);
    if (!g) {
        return simExitUsage;
    }
    // All three devices are opened before the lid moves, so a missing one cannot leave a gesture
    // half done.
    auto lid = openDevice<SimLidAngleDevice>(c);
    auto keys = openDevice<SimModifierKeysDevice>(c);
    auto root = openDevice<SimRootDomainDevice>(c);
    if (!lid || !keys || !root) {
        return simExitFailed;
    }
    // Presses or releases Option only in the states the gesture chose; with "none" it does
    // nothing.
    const auto option = [&](bool down) {
        if (g->hid) {
            keys->setKeys(EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, down);
        }
        if (g->session) {
            keys->setKeys(EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, down);
        }
    };

    // The lid where the close starts, Option released and then pressed and held long enough to be trusted.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / stepsPerSecond));
    // The steps run on a schedule of absolute times. Each wait moves next on by whole periods and
    // sleeps until then, so time spent on device calls shortens the sleep and does not add up over
    // the close.
    auto next = Clock::now();
    const auto wait = [&](int steps) {
        next += period * steps;
        std::this_thread::sleep_until(next);
    };
    lid->setAngle(static_cast<std::uint16_t>(g->from));
    // Both states are cleared whichever ones the gesture uses, so Option left down by an earlier
    // command does not count as held here.
    keys->setKeys(EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, false);
    keys->setKeys(EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, false);
    wait(3);
    option(true);
    wait(9);

    // The close itself: one angle step per period, from the start towards the end, turning back at reopenAt.
    const int steps = std::max(1, static_cast<int>(std::lround(g->seconds * stepsPerSecond)));
    // Negative, since to is below from: 110 to 5 in 45 steps gives about -2.33 degrees a step.
    // There is at least one step, so a very short close still moves the lid, in one jump to its
    // end.
    const double perStep = static_cast<double>(g->to - g->from) / steps;
    bool stalled = false;
    bool reopened = false;
    int angle = g->from;
    for (int k = 1; k <= steps; ++k) {
        // Worked out from the start each time, not from the last rounded angle, so rounding errors
        // do not pile up: the first step gives 108 and the 45th exactly 5.
        angle = static_cast<int>(std::lround(g->from + perStep * k));
        // The turn is set to the exact angle asked for. With reopenAt 60 and the defaults, step 21
        // gives 61 and step 22 would give 59, so the lid stops at 60. This comes before the stall
        // test, so a stall at or below the turning angle does not happen.
        if (g->reopenAt && angle <= *g->reopenAt) {
            angle = *g->reopenAt;
            lid->setAngle(static_cast<std::uint16_t>(angle));
            reopened = true;
            break;
        }
        if (g->stallAt && !stalled && angle <= *g->stallAt) {
            // Done before the new angle is set, so that angle is not readable. With stallAt 60 and
            // the defaults, the last angle set before the silence is 61, and 59 is set after it
            // begins.
            lid->failNextReads(stallReads); // the sensor falls silent, until told otherwise; the lid goes on moving
            stalled = true;
        }
        lid->setAngle(static_cast<std::uint16_t>(angle));
        wait(1);
    }
    if (reopened) {
        // Option let go at the turn, then the lid goes back up at the same pace.
        option(false);
        wait(1);
        // Taking away the negative perStep raises the angle, and min keeps it from passing the
        // start. From 60 towards 110 the steps give 62, 65 and so on to 109, and the next, which
        // would be 111, becomes 110 and ends the loop.
        for (int k = 1; angle < g->from; ++k) {
            angle = std::min(g->from, static_cast<int>(std::lround(*g->reopenAt - perStep * k)));
            lid->setAngle(static_cast<std::uint16_t>(angle));
            wait(1);
        }
    }

    int rc = simExitOk;
    if (g->shut) {
        // The property is set before the event is sent, so an application that looks at the lid's
        // state on hearing the event finds it closed.
        if (const SimStatus status = root->setProperty(SimPowerEvents::clamshellStateKey, true); !status.ok) {
            // Option is released on this way out too, or it would stay held in the machine after
            // the command ends.
            option(false);
            return c.fail(status.error);
        }
        // The result is kept, not returned at once, so that Option is released and the summary
        // printed even when the application does not answer. As deliver waits for the reply,
        // Option is still down while the application takes the event.
        rc = deliver(c, *c.machine(), SimPowerEvents::interestMessage(SimPowerEvents::clamshellStateChangeMessage));
    }
    option(false);
    reportCloseGesture(c.out, *g, reopened, stalled);
    return rc;
}

bool showDisplays(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    const auto layout = SimDisplaysDevice(machine).layout();
    // An unreadable layout is told in the section's own output, and the false result marks the
    // section as failed.
    if (!layout) {
        c.out << "displays: unreadable\n";
        return false;
    }
    c.out << "displays: " << SimDisplaysDevice::layoutName(*layout) << "\n";
    for (const ScreenInfo& s : SimDisplaysDevice::screensOf(*layout)) {
        c.out << "  ";
        describeScreen(c.out, s);
    }
    return true;
}

} // namespace

void addGestureCommands(SimCommandRegistry& registry) {
    registry.add({{"displays"},
                  "[builtin|builtin+external|external+builtin|external|none]",
                  "attach the built-in panel and an external screen in that order (without an argument: print them)",
                  displaysCommand});
    registry.add({{"translucency"},
                  "[on|off]",
                  "whether the displays show translucent windows' clear parts as clear, as with a compositing manager "
                  "(default on; without an argument: print it)",
                  translucencyCommand});
    // The usage text repeats CloseGesture's initial values and stepsPerSecond by hand, so a change
    // to either must be made here as well.
    registry.add({{"close-gesture"},
                  "[--from DEG] [--to DEG] [--seconds S] [--option hid|session|both|none] [--stall-at DEG] "
                  "[--reopen-at DEG] [--shut|--no-shut]",
                  "close the lid with Option held, in real time at 30 angle steps a second (default 110 to 5 degrees "
                  "in 1.5 s, Option in both states, ending with lid close)",
                  closeGestureCommand});
    registry.add({{"overlay"},
                  "",
                  "print what the application's closing overlay shows: visible, screen, frame, progress, target, "
                  "alpha, rendering, shaped (to the sheet, on a display without translucent windows)",
                  overlayCommand,
                  kNoArgumentsApplication});
    registry.addShowSection(showDisplays);
}

} // namespace tavrin
