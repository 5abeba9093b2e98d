/*
 * Turns opened URLs and same-user socket requests into calls on the three handlers, and carries
 * each reply back to its connection. A connection goes from accept to one request line, to its
 * handler and to one reply, after which it is closed unless the reply grants a caller lease. Such
 * a connection stays open so that the caller's finish line or hang-up can reach the lease, and so
 * that the lease's end can reach the caller. Handlers may answer late, so replies, timers and
 * lease callers name a connection by number and look it up again. URLs wait in a queue until a
 * handler is set.
 */
#include "platform/macos/SocketAutomationInbox.h"

#include "core/os/PeerUser.h"
#include "core/os/ProcessInfo.h"
#include "platform/macos/control/ControlClient.h"
#include "platform/macos/control/ControlProtocol.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileOpenEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tavrin::macos {

namespace {

// Callers in flight at once, besides the held leases; more are closed unanswered (the caller reports the failure).
constexpr std::size_t kMaxConnections = 16;
// Callers holding a lease at once: as many as there may be leases.
constexpr std::size_t kMaxHeld = 64;
// A caller writes its line right after connecting.
constexpr int kRequestDeadlineMs = 2000;
// A caller reads its reply right after writing; one that does not is not waited for longer.
constexpr int kSendDeadlineMs = 1000;
// Connections the kernel may keep waiting between two runs of acceptPending().
constexpr int kListenBacklog = 16;

// Adds O_NONBLOCK to the flags already set, because the accept and read loops end only when the
// call would block. Close-on-exec keeps a program started from here from inheriting the
// descriptor, which would hold a connection open after this process closed it.
bool setNonBlockingCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// "tavrinctl (pid 4200)" for log lines: the program at the other end as the kernel names it.
std::string callerName(int fd) {
    // The process may be unknown to the kernel by now; the log line then gets the plain name
    // without a number.
    const auto pid = os::peerProcess(fd);
    if (!pid) {
        return "tavrinctl";
    }
    const auto path = os::executablePath(*pid);
    // "/usr/local/bin/tavrinctl" gives "tavrinctl". For a path without a slash find_last_of
    // returns npos, and npos + 1 wraps to 0, so the whole path is kept.
    const std::string program = path && !path->empty() ? path->substr(path->find_last_of('/') + 1) : "pid";
    return program + " (pid " + std::to_string(*pid) + ")";
}

} // namespace

// What is known of one accepted socket. The struct has no destructor that closes fd, so whoever
// removes an entry from connections_ must close it, after the notifier is gone.
struct SocketAutomationInbox::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
    std::string received;
    // Set once a whole line has arrived; from then on the deadline no longer closes the connection
    // and further bytes are never taken as a request.
    bool requested = false;
    // No more is read from the peer: it closed its end, reading failed, or it sent an overlong
    // line. The entry itself may still be waiting for a reply.
    bool peerClosed = false;
    // A "run" request: its lease caller lives (callerAlive) from the request until the lease ends; the connection is
    // held from the grant's reply on.
    bool caller = false;
    bool callerAlive = false;
    bool held = false;
    LeaseCaller::Events events;
    // True from the lease's watch() until one event is delivered or the caller is released, so a
    // single watch() yields at most one event.
    bool watching = false;
    // A delivery is already queued on the event loop; this stops a finish line followed by a
    // hang-up from queuing a second one.
    bool eventScheduled = false;
    // The task's status, once the caller said it finished.
    std::optional<int> finished;
};

// The lease's caller: its connection, found by number while the inbox lives.
class SocketAutomationInbox::HeldCaller final : public LeaseCaller {
public:
    HeldCaller(std::weak_ptr<SocketAutomationInbox*> inbox, ConnectionId id, std::string name)
        : inbox_(std::move(inbox)), id_(id), name_(std::move(name)) {}
    // Destroying the caller is how a lease ends its connection. If the inbox went first, there is
    // nothing left to release.
    ~HeldCaller() override {
        if (SocketAutomationInbox* inbox = alive()) {
            inbox->releaseCaller(id_);
        }
    }

    std::string name() const override { return name_; }

    // The finish line or the hang-up may have come before the lease began to watch. Both stay
    // recorded in the connection, so the state is checked at once through scheduleCallerEvent().
    void watch(Events events) override {
        SocketAutomationInbox* inbox = alive();
        Connection* connection = inbox != nullptr ? inbox->find(id_) : nullptr;
        if (connection == nullptr) {
            return;
        }
        connection->events = std::move(events);
        connection->watching = true;
        inbox->scheduleCallerEvent(id_);
    }

    // Only writes the reason; the connection is closed later by the destructor. Nothing is written
    // before the grant's reply, since the caller takes the first line it reads as that reply.
    void ended(const std::string& reason) override {
        SocketAutomationInbox* inbox = alive();
        Connection* connection = inbox != nullptr ? inbox->find(id_) : nullptr;
        if (connection != nullptr && connection->held && !connection->peerClosed) {
            inbox->send(*connection, control::formatEnded(reason));
        }
    }

private:
    // Null in two cases: the shared pointer is gone, or the inbox's destructor has already cleared
    // what it points to.
    SocketAutomationInbox* alive() const {
        const auto locked = inbox_.lock();
        return locked ? *locked : nullptr;
    }

    std::weak_ptr<SocketAutomationInbox*> inbox_;
    ConnectionId id_;
    std::string name_;
};

std::unique_ptr<SocketAutomationInbox> SocketAutomationInbox::listen(const std::filesystem::path& folder,
                                                                     std::function<void(std::string_view)> log) {
    const auto refuse = [&](const std::string& why) -> std::unique_ptr<SocketAutomationInbox> {
        if (log) {
            log("automation: tavrinctl channel FAILED: " + why);
        }
        return nullptr;
    };
    // An existing folder is accepted here, whatever it is; the check that follows decides whether
    // it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return refuse(folder.string() + ": " + std::strerror(errno));
    }
    if (!control::isPrivateFolder(folder)) {
        return refuse(folder.string() + " is not a private folder of this user");
    }
    const std::filesystem::path path = folder / control::kSocketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with macOS's 104-byte sun_path a path of 103 bytes
    // passes and one of 104 is refused.
    if (path.string().size() >= sizeof address.sun_path) {
        return refuse("socket path too long: " + path.string());
    }
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || !setNonBlockingCloseOnExec(fd)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return refuse(std::string("socket: ") + std::strerror(errno));
    }
    // The caller holds the single-instance claim, so a socket left in our private folder is a dead instance's.
    ::unlink(path.c_str());
    // The mode is narrowed before listen(), and until listen() no connection can be made, so
    // nobody gets in under the wider mode bind() may have left.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0) {
        // The text is built before close() and unlink(), as either may overwrite errno.
        const std::string reason = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return refuse(reason);
    }
    // The constructor is private, so make_unique could not call it. From here the inbox owns the
    // descriptor and the socket file.
    return std::unique_ptr<SocketAutomationInbox>(new SocketAutomationInbox(fd, path, std::move(log)));
}

SocketAutomationInbox::SocketAutomationInbox(int listenFd, std::filesystem::path socketPath,
                                             std::function<void(std::string_view)> log)
    : listenFd_(listenFd), socketPath_(std::move(socketPath)), log_(std::move(log)),
      self_(std::make_shared<SocketAutomationInbox*>(this)) {
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    // Connections made with this as context end with the inbox, so the lambda cannot run on a
    // destroyed object.
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
}

SocketAutomationInbox::~SocketAutomationInbox() {
    *self_ = nullptr;
    // self_ is cleared first, so a reply or lease caller that runs from now on finds no inbox.
    // Each notifier goes before its descriptor is closed, as Qt must not go on watching a closed
    // number that may be reused.
    for (auto& [id, connection] : connections_) {
        connection->notifier.reset();
        ::close(connection->fd);
    }
    listenNotifier_.reset();
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
}

// URLs that came before the handler are delivered on a later turn of the event loop, not inside
// this call. If a new URL flushes the queue in the meantime, the delayed call finds it empty and
// does nothing.
void SocketAutomationInbox::setUrlHandler(UrlHandler handler) {
    urlHandler_ = std::move(handler);
    if (urlHandler_ && !queuedUrls_.empty()) {
        std::weak_ptr<SocketAutomationInbox*> weak = self_;
        QTimer::singleShot(0, this, [weak] {
            if (auto alive = weak.lock(); alive && *alive) {
                (*alive)->deliverQueuedUrls();
            }
        });
    }
}

// While no handler is set, requests that need one are answered as not ready instead of being
// queued as URLs are.
void SocketAutomationInbox::setActionHandler(ActionHandler handler) {
    actionHandler_ = std::move(handler);
}

void SocketAutomationInbox::setLeaseHandler(LeaseHandler handler) {
    leaseHandler_ = std::move(handler);
}

// Consumes only URLs of the "tavrin" scheme; a file opened from the Finder or a URL of another
// scheme passes on to the application.
bool SocketAutomationInbox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.scheme() == QLatin1String("tavrin")) {
            receiveUrl(url.toString().toStdString());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The pointer holds only until closeConnection() erases the entry. After a call that may run a
// handler, look the number up again instead of keeping the pointer.
SocketAutomationInbox::Connection* SocketAutomationInbox::find(ConnectionId id) {
    const auto found = connections_.find(id);
    return found == connections_.end() ? nullptr : found->second.get();
}

// One activation may stand for several waiting callers, so this accepts until accept() fails,
// normally because the non-blocking socket has no more.
void SocketAutomationInbox::acceptPending() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        // Held leases are counted apart so that long-running ones do not use up the room for short
        // requests. With 20 connections, 5 of them held, 15 are in flight and one more is taken;
        // at 21 with 5 held, 16 are in flight and the next is closed.
        std::size_t held = 0;
        for (const auto& [id, connection] : connections_) {
            held += connection->held ? 1 : 0;
        }
        const auto peer = os::peerUser(fd);
        if (!peer || *peer != ::geteuid() || connections_.size() - held >= kMaxConnections || held >= kMaxHeld ||
            !setNonBlockingCloseOnExec(fd)) {
            if (peer && *peer != ::geteuid() && log_) {
                log_("automation: refused a tavrinctl connection of user " + std::to_string(*peer));
            }
            ::close(fd);
            continue;
        }
        // Without this, writing a reply to a caller that has already left could end the whole
        // application with SIGPIPE.
        control::noSigPipe(fd);
        const ConnectionId id = nextId_++;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        connection->deadline = std::make_unique<QTimer>();
        connection->deadline->setSingleShot(true);
        QObject::connect(connection->deadline.get(), &QTimer::timeout, this, [this, id] {
            if (const Connection* found = find(id); found != nullptr && !found->requested) {
                closeConnection(id);
            }
        });
        connection->deadline->start(kRequestDeadlineMs);
        // The entry is stored after the notifier and timer are started. That is in time, because
        // neither can fire before control returns to the event loop.
        connections_.emplace(id, std::move(connection));
    }
}

// Reads until the socket would block. The connection is looked up on every pass, since handling a
// line may have closed it.
void SocketAutomationInbox::readFrom(ConnectionId id) {
    char buffer[512];
    for (;;) {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return;
        }
        const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            // Gone before a whole line: nothing to answer. Gone after it: a plain request still gets its reply
            // (which no one reads), a lease's caller has gone away.
            if (!connection->requested) {
                closeConnection(id);
                return;
            }
            connection->peerClosed = true;
            // A socket at its end stays readable, so an enabled notifier would fire on every turn
            // of the event loop.
            connection->notifier->setEnabled(false);
            if (connection->caller) {
                scheduleCallerEvent(id);
            }
            return;
        }
        if (connection->requested && !connection->caller) {
            continue; // one request per connection; what follows it is not read
        }
        connection->received.append(buffer, static_cast<std::size_t>(n));
        if (connection->requested) {
            takeCallerLines(id);
            if (const Connection* after = find(id); after == nullptr || after->peerClosed) {
                return; // a caller that stopped speaking the channel is not read further
            }
            continue;
        }
        const auto newline = connection->received.find('\n');
        if (newline == std::string::npos) {
            // A line may come in several pieces, so they are collected, but only up to the limit;
            // otherwise a caller that never sends a newline could grow the buffer without end.
            if (connection->received.size() > control::kMaxLine) {
                closeConnection(id);
                return;
            }
            continue;
        }
        // Set before the handler runs, so that neither the deadline nor a nested read treats the
        // connection as still waiting for its request.
        connection->requested = true;
        connection->deadline->stop();
        const std::string line = connection->received.substr(0, newline);
        // Takes the newline away too: "ab\ncd" gives the line "ab" and leaves "cd".
        connection->received.erase(0, newline + 1);
        handle(id, line);
        if (Connection* after = find(id); after != nullptr && after->caller) {
            takeCallerLines(id); // what the caller wrote behind its request
        } else if (after != nullptr) {
            after->received.clear();
        }
    }
}

// Bad and unready requests are answered at once. The others pass to a handler together with a
// reply that may be called later, and the connection stays open until then.
void SocketAutomationInbox::handle(ConnectionId id, const std::string& line) {
    const auto request = control::parseRequest(line);
    if (!request) {
        answer(id, AutomationAnswer{.ok = false, .text = "tavrinctl: not a request Tavrin knows", .value = {}});
        return;
    }
    switch (request->kind) {
    case control::Request::Kind::openUrl:
        receiveUrl(request->url);
        // The answer says only that the URL was taken: without a URL handler it is still waiting
        // in the queue.
        answer(id, AutomationAnswer{.ok = true, .text = {}, .value = {}});
        return;
    case control::Request::Kind::lease:
        askForLease(id, *request);
        return;
    case control::Request::Kind::leases:
    case control::Request::Kind::action:
        break;
    }
    if (!actionHandler_) {
        answer(id,
               AutomationAnswer{
                   .ok = false, .text = kAutomationNotReadyText, .value = {}, .refusal = AutomationRefusal::notReady});
        return;
    }
    // What holds the arm comes with the status's answer.
    const AutomationAction action =
        request->kind == control::Request::Kind::leases ? AutomationAction::status : request->action;
    // A copy, so that a handler that replaces itself through setActionHandler() does not destroy
    // the function being run.
    const ActionHandler handler = actionHandler_;
    handler(action, replyTo(id));
}

void SocketAutomationInbox::askForLease(ConnectionId id, const control::Request& request) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    if (!leaseHandler_) {
        answer(id,
               AutomationAnswer{
                   .ok = false, .text = kAutomationNotReadyText, .value = {}, .refusal = AutomationRefusal::notReady});
        return;
    }
    LeaseRequest lease;
    lease.kind = request.lease;
    lease.value = request.value;
    lease.task = request.task;
    lease.pid = request.pid;
    // Only this kind ties the lease to the connection; the others are answered and closed like
    // plain requests. The flags are set before the handler runs, because it may reply at once and
    // answer() reads them.
    if (request.lease == LeaseRequest::Kind::caller) {
        connection->caller = true;
        connection->callerAlive = true;
        lease.caller = std::make_unique<HeldCaller>(self_, id, callerName(connection->fd));
    }
    const LeaseHandler handler = leaseHandler_;
    // A handler that refuses may drop the request, and the caller with it, before it replies.
    // releaseCaller() then leaves the connection open for the refusal.
    handler(std::move(lease), replyTo(id));
}

AutomationInbox::Reply SocketAutomationInbox::replyTo(ConnectionId id) {
    // The connection stays open until this reply, and is found by a number that is never reused.
    std::weak_ptr<SocketAutomationInbox*> weak = self_;
    // Shared by all copies of the reply function, so only the first call through any of them is
    // sent.
    auto replied = std::make_shared<bool>(false);
    return [weak, id, replied](const AutomationAnswer& reply) {
        if (std::exchange(*replied, true)) {
            return;
        }
        if (auto alive = weak.lock(); alive && *alive) {
            (*alive)->answer(id, reply);
        }
    };
}

void SocketAutomationInbox::answer(ConnectionId id, const AutomationAnswer& answer) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    // A peer that went away only loses its answer.
    send(*connection, control::formatReply(answer));
    // Held only if the lease was granted and its caller still exists. A refusal, or a lease that
    // ended before its reply, closes the connection like a plain request.
    if (connection->caller && answer.ok && connection->callerAlive) {
        connection->held = true;
        return;
    }
    closeConnection(id);
}

// A send may take part of the line: if 600 of 1000 bytes go out, the next one starts at 600 with
// 400 left. When the buffer is full this blocks the main thread until there is room, up to
// kSendDeadlineMs for each wait.
bool SocketAutomationInbox::send(Connection& connection, const std::string& line) {
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(connection.fd, line.data() + sent, line.size() - sent, control::kSendFlags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A long status fills the socket's buffer only while the caller is still reading it.
        pollfd writable{connection.fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&writable, 1, kSendDeadlineMs) > 0) {
            continue;
        }
        return false;
    }
    return true;
}

// Handles every whole line and leaves a partial one for the next read. The first finish status
// counts; later ones and lines of other kinds are dropped.
void SocketAutomationInbox::takeCallerLines(ConnectionId id) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    for (auto newline = connection->received.find('\n'); newline != std::string::npos;
         newline = connection->received.find('\n')) {
        const std::string line = connection->received.substr(0, newline);
        connection->received.erase(0, newline + 1);
        if (const auto status = control::parseFinished(line); status && !connection->finished) {
            connection->finished = *status;
        }
    }
    if (connection->received.size() > control::kMaxLine) {
        // Not a caller that speaks the channel: it has gone as far as its lease is concerned.
        connection->received.clear();
        connection->peerClosed = true;
        connection->notifier->setEnabled(false);
    }
    scheduleCallerEvent(id);
}

// Called after each change that might matter, and queues an event only when the lease is watching,
// none is queued and the caller has finished or gone. Otherwise the state stays recorded for a
// later watch().
void SocketAutomationInbox::scheduleCallerEvent(ConnectionId id) {
    Connection* connection = find(id);
    if (connection == nullptr || !connection->watching || connection->eventScheduled ||
        (!connection->finished && !connection->peerClosed)) {
        return;
    }
    // Delivered on a later turn: the lease's end destroys its caller, which must not happen inside its own watch().
    connection->eventScheduled = true;
    QTimer::singleShot(0, this, [this, id] { deliverCallerEvent(id); });
}

void SocketAutomationInbox::deliverCallerEvent(ConnectionId id) {
    Connection* connection = find(id);
    if (connection == nullptr || !connection->watching) {
        return;
    }
    connection->eventScheduled = false;
    connection->watching = false;
    // Once, and the lease's end releases the connection: everything is taken out before the call.
    LeaseCaller::Events events = std::exchange(connection->events, {});
    // A finish status wins over a hang-up: a caller that writes status 3 and closes at once is
    // reported as finished with 3, not as gone.
    if (connection->finished && events.finished) {
        events.finished(*connection->finished);
    } else if (events.gone) {
        events.gone();
    }
}

// Runs from the caller's destructor. Clearing watching makes an event already queued do nothing
// when its turn comes.
void SocketAutomationInbox::releaseCaller(ConnectionId id) {
    Connection* connection = find(id);
    if (connection == nullptr) {
        return;
    }
    connection->callerAlive = false;
    connection->watching = false;
    connection->events = {};
    // Before its reply the connection waits for that; after it, closing it tells the caller the lease is over.
    if (connection->held) {
        closeConnection(id);
    }
}

void SocketAutomationInbox::closeConnection(ConnectionId id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    found->second->notifier.reset();
    // The timer may be the one calling: let it return before it goes.
    found->second->deadline.release()->deleteLater();
    // Copied out because erase() destroys the Connection that holds it.
    const int fd = found->second->fd;
    connections_.erase(found);
    ::close(fd);
}

// Goes through the queue even when a handler is set, so URLs still waiting are delivered first and
// in order.
void SocketAutomationInbox::receiveUrl(std::string url) {
    queuedUrls_.push_back(std::move(url));
    if (urlHandler_) {
        deliverQueuedUrls();
    }
}

void SocketAutomationInbox::deliverQueuedUrls() {
    if (!urlHandler_ || queuedUrls_.empty()) {
        return;
    }
    // The queue is emptied before the call, so a URL that arrives while the handler runs starts a
    // new batch and none is delivered twice.
    const std::vector<std::string> urls = std::exchange(queuedUrls_, {});
    const UrlHandler handler = urlHandler_;
    handler(urls);
}

} // namespace tavrin::macos
