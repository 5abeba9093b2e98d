#pragma once

#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrinctl {

// One request to Tavrin: a method of its automation interface ("Arm", "Status", "OpenURL", ...) and its arguments.
struct Request {
    std::string method;
    QVariantList arguments;
    // Start Tavrin when it is not running (and wait until it can answer).
    bool startApplication = false;
};

struct Reply {
    enum class Outcome {
        answered,   // text is the answer, state the state word after it
        refused,    // Tavrin is running and said no; text is why
        notRunning, // Tavrin is not running and was not (or could not be) started; text says which
        failed,     // no usable answer (no reply in time, an interface it does not know); text says what happened
    };
    Outcome outcome = Outcome::failed;
    std::string text;
    std::string state;
    // A lease's number (ArmWhileRunning), and lines of a list (Leases).
    std::uint64_t lease = 0;
    std::vector<std::string> lines = {};
};

// A lease this process holds while its command runs (tavrinctl run): it ends with finished(), or when this process
// goes away (the transport's connection closes with it).
class HeldLease {
public:
    HeldLease() = default;
    HeldLease(const HeldLease&) = delete;
    HeldLease& operator=(const HeldLease&) = delete;
    virtual ~HeldLease() = default;

    // Called on the event loop, once, when the lease ends before the command does (a disarm, Tavrin quitting or
    // going away), with why.
    std::function<void(const std::string& reason)> onEndedEarly;
    // The command exited with status (128 + n after signal n).
    virtual void finished(int status) = 0;
};

// How tavrinctl reaches Tavrin on this platform.
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;

    virtual Reply call(const Request& request) = 0;
    // Arms while this process runs task (pid: the command's process), starting Tavrin when needed. The lease, and
    // the reply; null with the reply's refusal when there is none.
    virtual std::unique_ptr<HeldLease> hold(const std::string& task, int pid, Reply& reply) {
        (void)task;
        (void)pid;
        reply = Reply{Reply::Outcome::failed, "tavrinctl run is not available on this platform yet", {}};
        return nullptr;
    }
    // Shows text as a desktop notification (for launchers, which show no output); false where it cannot.
    virtual bool notify(const std::string& text) {
        (void)text;
        return false;
    }
};

// The transport of the platform this tavrinctl is built for.
std::unique_ptr<Transport> makePlatformTransport();

} // namespace tavrinctl
