// tavrin-sim commands of the lid-angle sensor and the modifier keys, and lid-demo, which runs the gesture driver on
// them in this process and prints what it reports.
#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/lid/SimLidAngleHid.h"
#include "platform/sim/lid/SimModifierKeys.h"
#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include "UmbraKit/sensing/LidProgressDriver.h"
#include "UmbraKit/sensing/SteadyUptime.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <sstream>

namespace tavrin {

namespace {

using umbra::EventSourceState;

constexpr int maxCount = 1'000'000;
constexpr int maxAngle = 65535; // the report carries 16 bits; values past 360 reach the sample filter as they are
constexpr int maxDemoSeconds = 3600;

using Args = std::vector<std::string>;

// A lid-angle command taking one count: fail-reads N, short-reports N, zero-readings N.
SimCommand countCommand(const char* word, const char* summary, void (SimLidAngleDevice::*set)(int)) {
    // The member pointer is captured by value and applied to whatever device withDevice opens when
    // the command runs. `lid-angle fail-reads 3` thus ends in failNextReads(3), and bad arguments
    // return before a device is opened.
    return {{"lid-angle", word}, "N", summary, [set](SimCommandContext& c, const Args& args) {
                const auto n = singleCount(args, maxCount);
                if (!n) {
                    return simExitUsage;
                }
                return withDevice<SimLidAngleDevice>(c, [&](SimLidAngleDevice& d) { (d.*set)(*n); });
            }};
}

// A lid-angle command without arguments.
SimCommand switchCommand(const char* word, const char* summary, std::function<void(SimLidAngleDevice&)> apply) {
    return {{"lid-angle", word}, "", summary, [apply = std::move(apply)](SimCommandContext& c, const Args& args) {
                // The usage check comes first, so a stray argument never changes the device.
                return args.empty() ? withDevice<SimLidAngleDevice>(c, apply) : simExitUsage;
            }};
}

// Leaves angle untouched when the text is refused.
bool parseAngle(const std::string& text, std::uint16_t& angle) {
    int v = 0;
    if (!parseCount(text, maxAngle, v)) {
        return false;
    }
    // The cast loses nothing only because of the maxAngle bound: 65535 fits exactly, while 65536
    // would wrap to 0.
    angle = static_cast<std::uint16_t>(v);
    return true;
}

// Tests the Option bit alone; other modifier bits in flags have no influence on the result.
const char* updown(umbra::EventFlags flags) {
    return (flags & umbra::kEventFlagMaskAlternate) != 0 ? "down" : "up";
}

// Section of the `show` command. Both devices are opened before the first line is printed, so a
// failure leaves no half-written section, and false tells the caller about it.
bool showLidAngle(SimCommandContext& c) {
    auto device = openDevice<SimLidAngleDevice>(c);
    auto keys = openDevice<SimModifierKeysDevice>(c);
    if (!device || !keys) {
        return false;
    }
    // The sensor lines all come from this one copy of the state, so they belong to the same
    // moment. The key states further down are read separately.
    const auto s = device->state();
    auto& o = c.out;
    o << "lid-angle sensor: " << (s.present ? "present" : "vanished") << ", open " << (s.openFails ? "failing" : "ok")
      << ", " << s.devices << (s.devices == 1 ? " device" : " devices") << "\n";
    o << "  angle: " << s.angle << "\n";
    // The second device's angle and read count are printed only while more than one device is
    // configured.
    if (s.devices > 1) {
        o << "  second device angle: " << s.secondAngle << "\n";
    }
    o << "  next reads: failing " << s.failReads << ", short " << s.shortReports << ", zero " << s.zeroReadings << "\n";
    o << "  opens: " << s.opens << ", reads: " << s.reads[0];
    if (s.devices > 1) {
        o << " (second device " << s.reads[1] << ")";
    }
    o << ", attachment " << s.generation << "\n";
    o << "modifier keys: option hid " << updown(keys->flags(EventSourceState::hidSystem)) << ", session "
      << updown(keys->flags(EventSourceState::combinedSession)) << "\n";
    return true;
}

// The demo's main thread: calls posted by the driver run here, in order.
class DemoMainQueue final : public umbra::MainQueue {
public:
    // The lock covers just the push. It is released before the notify, so the woken thread does
    // not run straight into a mutex that is still held.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(fn));
        }
        cv_.notify_one();
    }
    // Runs posted calls until deadline.
    void runUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // The predicate is tested before the clock matters, so false means that the deadline
            // has passed and the queue is empty. Calls already queued at the deadline are still
            // run, and so are calls that those post in turn.
            if (!cv_.wait_until(lock, deadline, [this] { return !calls_.empty(); })) {
                return;
            }
            auto fn = std::move(calls_.front());
            calls_.pop_front();
            // The call runs unlocked because it may post another one. post() takes the same mutex,
            // which is not recursive, so holding it here would deadlock. It also lets other
            // threads post during a slow call.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

// Turns each log entry into one line, such as "system log (lid, error): text", and hands it to the
// given function on the calling thread. Getting the line to the right thread is that function's
// job; runLidDemo passes one that posts to its queue.
class DemoSystemLog final : public umbra::SystemLog {
public:
    explicit DemoSystemLog(std::function<void(std::string)> print) : print_(std::move(print)) {}
    void write(umbra::SystemLogLevel level, std::string_view category, std::string_view message) override {
        std::string line = "system log (";
        // Every level other than error is labelled info.
        line.append(category).append(level == umbra::SystemLogLevel::error ? ", error): " : ", info): ");
        line.append(message);
        print_(std::move(line));
    }

private:
    std::function<void(std::string)> print_;
};

// Parses the options, opens both simulated devices, wires a driver to them and then serves as the
// driver's main thread until the time is up. All output goes through the print function below or
// is written directly by this thread, so the stream needs no lock. Whether Option was pressed or
// not, a completed run returns simExitOk; the outcome is in the last line.
int runLidDemo(SimCommandContext& c, const Args& args) {
    int seconds = 10;
    bool always = false;
    bool optionNeeded = true;
    bool secondsGiven = false;
    for (const std::string& a : args) {
        if (a == "--always") {
            always = true;
        } else if (a == "--no-option") {
            // The options may come in any order, but one number at most: "20 --always" runs for 20
            // seconds, while "20 30" and "0" both end in the usage error.
            optionNeeded = false;
        } else if (!secondsGiven && parseCount(a, maxDemoSeconds, seconds) && seconds > 0) {
            secondsGiven = true;
        } else {
            return simExitUsage;
        }
    }
    auto device = openDevice<SimLidAngleDevice>(c);
    auto keysDevice = openDevice<SimModifierKeysDevice>(c);
    if (!device || !keysDevice) {
        return simExitFailed;
    }

    // Serves as the zero of the printed times and as the base of the deadline. The steady clock
    // keeps both unaffected by changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    auto& out = c.out;
    // Runs on the demo's main thread only.
    auto print = [&out, start](const std::string& what) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time takes eight columns with three decimals, so 1.5 seconds appears as "   1.500".
        // Flushing each line lets a reader on a pipe follow along live.
        out << std::fixed << std::setprecision(3) << std::setw(8) << t << " " << what << "\n" << std::flush;
    };

    // These objects are declared before the driver that is given them, so they are destroyed after
    // it on every way out of the function.
    SimLidAngleHid hid(device);
    SimModifierKeys keys(keysDevice);
    umbra::SteadyUptime uptime;
    DemoMainQueue main;
    // Log entries are posted instead of printed on the spot, so they reach the stream from the
    // demo's main thread whichever thread wrote them. The line is captured by value because the
    // posted call runs later.
    DemoSystemLog log([&main, print](std::string line) { main.post([print, line] { print(line); }); });

    // Starting at -1 makes a first progress of 0 count as a change, so it gets a line.
    double lastProgress = -1;
    double lastAngle = -1;
    bool activated = false;
    auto driver = umbra::LidProgressDriver::create({hid, keys, uptime, main, log}, [&](double p, double angle) {
        // Rounded to the three decimals that are printed. With the angle unchanged, 0.4121
        // followed by 0.4123 gives a single line, as both become 0.412.
        const double shown = std::round(p * 1000) / 1000;
        // NaN never equals itself, so two missing angles in a row need their own test; without it
        // a line would be printed on each such call.
        if (shown == lastProgress && (angle == lastAngle || (std::isnan(angle) && std::isnan(lastAngle)))) {
            return; // unchanged: one line per change, not 30 a second
        }
        lastProgress = shown;
        lastAngle = angle;
        std::ostringstream line;
        line << "progress " << std::fixed << std::setprecision(3) << p << " angle ";
        // A missing angle is shown as a dash, while a real one is printed without decimals.
        if (std::isnan(angle)) {
            line << "-";
        } else {
            line << std::setprecision(0) << angle;
        }
        print(line.str());
    });
    if (!driver) {
        return c.fail("no lid-angle sensor (vanished, or it will not open)");
    }
    // The flag is inverted: --always switches on-demand sampling off.
    driver->setOnDemandSampling(!always);
    driver->setRequireOptionActivation(optionNeeded);
    driver->setOnActivation([&](bool on) {
        // Keeps the latest edge, so the closing line tells the last reported state and not whether
        // activation happened at some point in the run.
        activated = on;
        print(on ? "activation on" : "activation off");
    });
    // Posted for the same reason as the log entries, with the text copied into the call.
    driver->setDiag([&main, print](const std::string& text) { main.post([print, text] { print("diag " + text); }); });

    out << "lid-demo: " << seconds << " s on the simulated sensor ("
        << (always ? "sampling always" : "sampling while Option is down") << ", "
        << (optionNeeded ? "Option required" : "no Option needed")
        << "); drive it with tavrin-sim angle N and tavrin-sim key option down|up\n"
        << std::flush;
    // Started only after the settings and callbacks are in place, so the first edge or diagnostic
    // already has somewhere to go.
    driver->start();
    // Counted from start, so the time spent on setting up is part of the requested seconds.
    main.runUntil(start + std::chrono::seconds(seconds));
    // The driver goes first, while the queue, the log and the variables its callbacks capture by
    // reference still exist.
    driver.reset();
    out << "lid-demo: done, " << (activated ? "activated" : "not activated") << "\n";
    return simExitOk;
}

// The sensor's angle, its faults and the devices that match it.
void addSensorCommands(SimCommandRegistry& registry) {
    registry.add({{"angle"},
                  "DEGREES",
                  "set the lid (hinge) angle the sensor reports, 0-65535 (0 reads as a failure)",
                  [](SimCommandContext& c, const Args& args) {
                      std::uint16_t angle = 0;
                      // Count and range are checked before the device is opened, so "70000" is a
                      // usage error and the angle stays as it was.
                      if (args.size() != 1 || !parseAngle(args[0], angle)) {
                          return simExitUsage;
                      }
                      return withDevice<SimLidAngleDevice>(c, [&](auto& device) { device.setAngle(angle); });
                  }});
    registry.add({{"get", "angle"},
                  "",
                  "print the lid angle the sensor reports",
                  [](SimCommandContext& c, const Args&) {
                      return withDevice<SimLidAngleDevice>(
                          c, [&](auto& device) { c.out << device.state().angle << "\n"; });
                  },
                  kNoArguments});
    registry.add(
        countCommand("fail-reads", "the next N sensor reads fail (0 cancels)", &SimLidAngleDevice::failNextReads));
    registry.add(countCommand("short-reports", "the next N sensor reads deliver 2 bytes (0 cancels)",
                              &SimLidAngleDevice::shortenNextReports));
    registry.add(countCommand("zero-readings", "the next N sensor reads report angle 0 (0 cancels)",
                              &SimLidAngleDevice::zeroNextReadings));
    registry.add(switchCommand("vanish", "detach the sensor: opens fail and open sessions go stale",
                               [](SimLidAngleDevice& d) { d.setPresent(false); }));
    registry.add(switchCommand("return", "attach the sensor again (sessions from before stay stale until reopened)",
                               [](SimLidAngleDevice& d) { d.setPresent(true); }));
    registry.add({{"lid-angle", "open-fails"},
                  "1|0",
                  "opening the sensor fails (1) or works (0)",
                  [](SimCommandContext& c, const Args& args) {
                      // The choice named first gives true, so "1" makes opens fail and "0" lets
                      // them work.
                      const auto fails = singleChoice(args, "1", "0");
                      if (!fails) {
                          return simExitUsage;
                      }
                      return withDevice<SimLidAngleDevice>(c, [&](auto& device) { device.setOpenFails(*fails); });
                  }});
    registry.add({{"lid-angle", "devices"},
                  "1|2",
                  "how many devices match the sensor's dictionary; the first one answers",
                  [](SimCommandContext& c, const Args& args) {
                      // Here "2" is named first and stands for true; the number itself is worked
                      // out below.
                      const auto two = singleChoice(args, "2", "1");
                      if (!two) {
                          return simExitUsage;
                      }
                      return withDevice<SimLidAngleDevice>(c,
                                                           [&](auto& device) { device.setDeviceCount(*two ? 2 : 1); });
                  }});
    registry.add({{"lid-angle", "second-angle"},
                  "DEGREES",
                  "the angle the second matching device would report",
                  [](SimCommandContext& c, const Args& args) {
                      std::uint16_t angle = 0;
                      if (args.size() != 1 || !parseAngle(args[0], angle)) {
                          return simExitUsage;
                      }
                      // Stored whatever the current device count is, so it can be set before a
                      // second device is switched on.
                      return withDevice<SimLidAngleDevice>(c, [&](auto& device) { device.setSecondAngle(angle); });
                  }});
}

// Option in the hardware and the session key states.
void addOptionKeyCommands(SimCommandRegistry& registry) {
    registry.add({{"key"},
                  "option down|up [--hid|--session]",
                  "press or release Option in both key states, or only the hardware or the session one",
                  [](SimCommandContext& c, const Args& args) {
                      if (args.size() < 2 || args.size() > 3 || args[0] != "option" ||
                          (args[1] != "down" && args[1] != "up")) {
                          return simExitUsage;
                      }
                      // Both states are chosen at first, and each flag takes the other one out.
                      // `key option down --hid` therefore leaves the session state alone, which
                      // lets the two disagree on purpose.
                      bool hid = true;
                      bool session = true;
                      if (args.size() == 3) {
                          if (args[2] == "--hid") {
                              session = false;
                          } else if (args[2] == "--session") {
                              hid = false;
                          } else {
                              return simExitUsage;
                          }
                      }
                      return withDevice<SimModifierKeysDevice>(c, [&](auto& keys) {
                          // The text is known to be "down" or "up" by now, so anything but "down"
                          // means a release.
                          const bool down = args[1] == "down";
                          if (hid) {
                              keys.setKeys(EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, down);
                          }
                          if (session) {
                              keys.setKeys(EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, down);
                          }
                      });
                  }});
    registry.add({{"get", "key"},
                  "option",
                  "print Option's state: hid down|up session down|up",
                  [](SimCommandContext& c, const Args& args) {
                      if (args.size() != 1 || args[0] != "option") {
                          return simExitUsage;
                      }
                      return withDevice<SimModifierKeysDevice>(c, [&](auto& keys) {
                          // Both states are printed on one line, for instance "hid down session
                          // up" after pressing only the hardware one.
                          c.out << "hid " << updown(keys.flags(EventSourceState::hidSystem)) << " session "
                                << updown(keys.flags(EventSourceState::combinedSession)) << "\n";
                      });
                  }});
}

// Opens both devices before it resets either, so a device that won't open leaves the other one's
// state as it was.
SimStatus resetLidGesture(const std::shared_ptr<SimMachine>& machine) {
    std::string error;
    auto device = SimLidAngleDevice::open(machine, error);
    if (!device) {
        return SimStatus::failure(error);
    }
    auto keys = SimModifierKeysDevice::open(machine, error);
    if (!keys) {
        return SimStatus::failure(error);
    }
    device->reset();
    keys->reset();
    return SimStatus::success();
}

} // namespace

void addLidGestureCommands(SimCommandRegistry& registry) {
    addSensorCommands(registry);
    addOptionKeyCommands(registry);
    registry.add({{"lid-demo"},
                  "[SECONDS] [--always] [--no-option]",
                  "run the lid gesture driver on the simulated sensor and print its activation edges, progress and "
                  "diagnostics",
                  runLidDemo});
    // Connects this group to the machine-wide `show` and `reset`, which reach it through the
    // registry.
    registry.addShowSection(showLidAngle);
    registry.addResetStep(resetLidGesture);
}

} // namespace tavrin
