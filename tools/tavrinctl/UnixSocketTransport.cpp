/*
 * Carries tavrinctl's requests over Tavrin's Unix socket, starting the application when a request
 * allows it. call() translates a method name and its arguments into a control request, while
 * hold() builds a lease request of its own; both send it through exchange(), which tries again
 * until it has a final result or runs out of time. For a lease, exchange() also hands over the
 * open connection, and SocketHeldLease keeps it for as long as the command runs. That object reads
 * the connection from the event loop until finished() takes over and reads it directly.
 */
#include "tools/tavrinctl/UnixSocketTransport.h"

#include "platform/macos/control/ControlClient.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace tavrinctl {

namespace {

using tavrin::AutomationAction;
namespace control = tavrin::control;

constexpr std::array<std::pair<const char*, AutomationAction>, 4> kMethods{{
    {"Arm", AutomationAction::arm},
    {"Disarm", AutomationAction::disarm},
    {"Toggle", AutomationAction::toggle},
    {"Status", AutomationAction::status},
}};

// While Tavrin starts, how often its socket is tried again.
constexpr auto kRetryInterval = std::chrono::milliseconds(100);

// The ends of the lease methods, each with one argument (ArmWhileProcess: the pid as a number).
constexpr std::array<std::pair<const char*, tavrin::LeaseRequest::Kind>, 3> kLeaseMethods{{
    {"ArmFor", tavrin::LeaseRequest::Kind::forDuration},
    {"ArmUntil", tavrin::LeaseRequest::Kind::untilTime},
    {"ArmWhileProcess", tavrin::LeaseRequest::Kind::process},
}};

// Both the name and the number of arguments have to match: "Arm" with an argument gives nullopt,
// which call() reports as failed without contacting Tavrin. ArmWhileRunning is not known here,
// since that lease is made by hold().
std::optional<control::Request> requestOf(const Request& request) {
    for (const auto& [method, action] : kMethods) {
        if (request.method == method && request.arguments.isEmpty()) {
            return control::Request{.kind = control::Request::Kind::action, .action = action, .url = {}};
        }
    }
    if (request.method == "Leases" && request.arguments.isEmpty()) {
        return control::Request{.kind = control::Request::Kind::leases};
    }
    if (request.method == "OpenURL" && request.arguments.size() == 1) {
        return control::Request{.kind = control::Request::Kind::openUrl,
                                .action = AutomationAction::status,
                                .url = request.arguments.at(0).toString().toStdString()};
    }
    for (const auto& [method, kind] : kLeaseMethods) {
        if (request.method == method && request.arguments.size() == 1) {
            control::Request lease{.kind = control::Request::Kind::lease};
            lease.lease = kind;
            // Sent as text whatever type the argument has, so a pid given as the number 4321
            // becomes "4321".
            lease.value = request.arguments.at(0).toString().toStdString();
            return lease;
        }
    }
    return std::nullopt;
}

// How long finished() waits for Tavrin to take the status in and end the lease, as the bus's call would.
constexpr int kFinishedWaitMs = 5000;

// tavrinctl run's lease: its connection. Tavrin's "ended" line or the connection closing tell that it ended early;
// "finished STATUS" ends it with the command.
class SocketHeldLease final : public HeldLease {
public:
    // The channel must not be null, as its descriptor is used at once; hold() checks this first.
    explicit SocketHeldLease(std::unique_ptr<control::HeldChannel> channel) : channel_(std::move(channel)) {
        notifier_ = std::make_unique<QSocketNotifier>(channel_->descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { readSome(); });
        // What came behind the reply is read on the loop's first turn, once onEndedEarly is set.
        if (!channel_->pending().empty()) {
            // These bytes have already been taken off the socket, so the notifier would not fire
            // for them.
            QTimer::singleShot(0, &context_, [this] { takeLines(); });
        }
    }

    void finished(int status) override {
        // Returns if the lease ended early or finished() ran before. Setting the flag first also
        // silences a takeLines() still queued on the timer.
        if (std::exchange(over_, true)) {
            return;
        }
        // From here on the socket is read by the loop below, and what arrives is dropped: only the
        // closing of the connection matters.
        notifier_.reset();
        const std::string line = control::formatFinished(status);
        if (::send(channel_->descriptor(), line.data(), line.size(), control::kSendFlags) !=
            static_cast<ssize_t>(line.size())) {
            return; // Tavrin went away; the lease went with it
        }
        // Tavrin closes the connection once the lease is over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishedWaitMs);
        char buffer[512];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{channel_->descriptor(), POLLIN, 0};
            // poll() takes a negative timeout as "wait forever", so a deadline passed by 3 ms has
            // to become 0 and not -3.
            const int polled = ::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            // After a signal the time left is worked out again from the fixed deadline, so
            // interruptions do not lengthen the wait.
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            // Time ran out or poll() failed; either way the command's end is not held up further.
            if (polled <= 0) {
                return;
            }
            const ssize_t n = ::recv(channel_->descriptor(), buffer, sizeof buffer, 0);
            // 0 means that Tavrin closed the connection, which is the expected way out. An
            // interrupted read goes round again.
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                return;
            }
        }
    }

private:
    void readSome() {
        char buffer[512];
        const ssize_t n = ::recv(channel_->descriptor(), buffer, sizeof buffer, 0);
        // The data is still waiting, so the notifier fires again.
        if (n < 0 && errno == EINTR) {
            return;
        }
        if (n <= 0) {
            endedEarly("Tavrin went away; its next start clears the lid-sleep override");
            return;
        }
        channel_->pending().append(buffer, static_cast<std::size_t>(n));
        takeLines();
    }

    // Works through the complete lines and leaves an unfinished one in the buffer for the next
    // read to complete. With "a\nb" pending, "a" is parsed and "b" stays. Lines that parseEnded()
    // does not recognise are dropped.
    void takeLines() {
        std::string& pending = channel_->pending();
        for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
            const auto reason = control::parseEnded(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            if (reason) {
                endedEarly(*reason);
                return;
            }
        }
    }

    void endedEarly(const std::string& reason) {
        if (std::exchange(over_, true)) {
            return;
        }
        // A closed socket stays readable, so an enabled notifier would fire again on every turn of
        // the loop. It is disabled and not deleted because this can run inside the notifier's own
        // signal.
        notifier_->setEnabled(false);
        if (onEndedEarly) {
            onEndedEarly(reason);
        }
    }

    // Declared before the notifier so that it is destroyed after it: the notifier must not outlive
    // the descriptor it watches.
    std::unique_ptr<control::HeldChannel> channel_;
    QObject context_; // the receiver of the notifier and the timer: gone with the lease
    std::unique_ptr<QSocketNotifier> notifier_;
    bool over_ = false;
};

} // namespace

UnixSocketTransport::UnixSocketTransport(std::filesystem::path folder, Launcher launcher,
                                         std::chrono::milliseconds timeout)
    : folder_(std::move(folder)), launcher_(std::move(launcher)), timeout_(timeout) {}

Reply UnixSocketTransport::call(const Request& request) {
    const auto sent = requestOf(request);
    if (!sent) {
        return Reply{Reply::Outcome::failed, "Tavrin has no request " + request.method, {}};
    }
    Reply reply = exchange(*sent, request.startApplication, nullptr);
    // exchange() fills in text, state and lines alike, so the fields that do not belong to the
    // method are emptied here: a list answers with lines alone, other requests with text and
    // state.
    if (request.method == "Leases" && reply.outcome == Reply::Outcome::answered) {
        reply.text.clear();
        reply.state.clear();
    } else {
        reply.lines.clear();
    }
    return reply;
}

std::unique_ptr<HeldLease> UnixSocketTransport::hold(const std::string& task, int pid, Reply& reply) {
    control::Request sent{.kind = control::Request::Kind::lease};
    sent.lease = tavrin::LeaseRequest::Kind::caller;
    sent.task = task;
    sent.pid = pid;
    std::unique_ptr<control::HeldChannel> channel;
    // reply.lease stays 0 on this transport; the connection itself stands for the lease.
    reply = exchange(sent, true, &channel);
    reply.lines.clear();
    if (reply.outcome != Reply::Outcome::answered) {
        return nullptr;
    }
    // An answer alone is not enough, because without the connection there is nothing to hold the
    // lease with or to hear of its end.
    if (!channel) {
        reply = Reply{Reply::Outcome::failed, "Tavrin granted the lease but closed its connection", {}};
        return nullptr;
    }
    return std::make_unique<SocketHeldLease>(std::move(channel));
}

// Repeats the request every kRetryInterval while Tavrin is starting. One deadline covers all
// attempts, and the launcher is called at most once. channel is null for requests that need no
// lasting connection.
Reply UnixSocketTransport::exchange(const control::Request& sent, bool startApplication,
                                    std::unique_ptr<control::HeldChannel>* channel) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout_;
    bool launched = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Starting the application or a long sleep can use up the remaining time, so the timeout
        // is kept at 1 ms or more.
        control::ClientResult result =
            control::sendRequest(folder_, sent, std::max(left, std::chrono::milliseconds(1)));
        // True when another pause would reach the deadline: with 80 ms left this attempt is the
        // last, with 150 ms left one more follows.
        const bool late = Clock::now() + kRetryInterval >= deadline;
        switch (result.outcome) {
        case control::ClientResult::Outcome::answered:
            if (result.answer.ok) {
                if (channel != nullptr) {
                    *channel = std::move(result.channel);
                }
                Reply reply{Reply::Outcome::answered, result.answer.text, result.answer.value};
                reply.lines = result.answer.leases;
                return reply;
            }
            if (result.answer.text == tavrin::kAutomationNotReadyText && !late) {
                // Leaves the switch, not the loop, and so goes on to the pause and the next
                // attempt. Once late, the same answer is returned as a refusal.
                break;
            }
            return Reply{Reply::Outcome::refused, result.answer.text, {}};
        case control::ClientResult::Outcome::notRunning:
            if (!startApplication) {
                return Reply{Reply::Outcome::notRunning, "Tavrin is not running", {}};
            }
            // After the launch, "not running" is expected until the socket answers, so later
            // rounds skip this and just wait. An empty launcher counts as a failed start.
            if (!launched) {
                launched = true;
                if (!launcher_ || !launcher_()) {
                    return Reply{Reply::Outcome::notRunning, "Tavrin is not running and could not be started", {}};
                }
            }
            if (late) {
                return Reply{Reply::Outcome::notRunning, "Tavrin was started but did not answer in time", {}};
            }
            break;
        // Not tried again, whatever time is left.
        case control::ClientResult::Outcome::failed:
            return Reply{Reply::Outcome::failed, result.error, {}};
        }
        // Waiting for an application to come up: there is no event to wait on from outside it.
        std::this_thread::sleep_for(kRetryInterval);
    }
}

} // namespace tavrinctl
