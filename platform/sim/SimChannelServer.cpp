#include "platform/sim/SimChannelServer.h"

#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimUrlQueue.h"

#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tavrin {

namespace {

// Connections in flight (waiting to send their request or for its answer). At the bound the oldest connection that
// has sent nothing yet makes room; when every one has a request in hand the newcomer is answered busy.
constexpr std::size_t maxConnections = 64;
// A caller sends its request right after connecting; one that has sent nothing by then is answered and closed, so
// idle connections cannot hold the channel.
constexpr auto requestDeadline = std::chrono::seconds(2);
// Room for a burst of callers while the main thread is busy; beyond it they are told to try again (EAGAIN).
constexpr int listenBacklog = 128;

} // namespace

struct SimChannelServer::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool requested = false;
    bool answered = false;
    std::chrono::steady_clock::time_point deadline;
    long peerPid = 0;
    // Held open by a HeldConnection: its callbacks, and whether it counts against the bound of in-flight ones.
    bool held = false;
    std::function<void(const QJsonObject&)> onMessage;
    std::function<void()> onClosed;
};

std::shared_ptr<SimChannelServer> SimChannelServer::listen(std::shared_ptr<SimMachine> machine, std::string& error) {
    std::shared_ptr<SimChannelServer> server;
    // app.lock, the socket and the queue are taken together under the state lock: a caller holding that lock sees
    // either no application (app.lock free, URLs go to the queue) or one that listens and has taken the queue.
    const SimStatus status = machine->locked([&](SimMachine::Locked& state) {
        const std::string lockPath = machine->path(SimChannelClient::listenerLockName);
        const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0) {
            return SimStatus::failure(lockPath + ": " + std::strerror(errno));
        }
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            return SimStatus::failure("another application is listening on the simulated MacBook");
        }
        const std::string path = machine->socketPath(SimChannelClient::socketName);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            ::close(lockFd);
            return SimStatus::failure("socket path too long: " + path);
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            const std::string reason = std::string("socket: ") + std::strerror(errno);
            ::close(lockFd);
            return SimStatus::failure(reason);
        }
        // Holding app.lock, any socket file left is a dead listener's.
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, listenBacklog) != 0) {
            const std::string reason = path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            ::close(lockFd);
            return SimStatus::failure(reason);
        }
        server.reset(new SimChannelServer(machine, lockFd, fd, path));
        server->queuedUrls_ = SimUrlQueue::take(*machine, state, server->queueSetAside_);
        return SimStatus::success();
    });
    if (!server) {
        error = status.error;
    }
    return server;
}

SimChannelServer::SimChannelServer(std::shared_ptr<SimMachine> machine, int lockFd, int listenFd,
                                   std::string socketPath)
    : machine_(std::move(machine)), lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)),
      deadlineTimer_(std::make_unique<QTimer>()) {
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, [this] { acceptPending(); });
    deadlineTimer_->setSingleShot(true);
    QObject::connect(deadlineTimer_.get(), &QTimer::timeout, [this] { closeIdleConnections(); });
}

SimChannelServer::~SimChannelServer() {
    for (auto& [id, connection] : connections_) {
        connection->notifier.reset();
        ::close(connection->fd);
        connection->fd = -1;
    }
    deadlineTimer_.reset();
    listenNotifier_.reset();
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
    ::close(lockFd_);
}

void SimChannelServer::setHandler(const std::string& topic, Handler handler) {
    if (handler) {
        handlers_[topic] = std::move(handler);
    } else {
        handlers_.erase(topic);
    }
}

std::vector<std::string> SimChannelServer::takeQueuedUrls() {
    return std::exchange(queuedUrls_, {});
}

void SimChannelServer::acceptPending() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        const auto inFlight = std::count_if(connections_.begin(), connections_.end(),
                                            [](const auto& entry) { return !entry.second->held; });
        if (static_cast<std::size_t>(inFlight) >= maxConnections && !evictOldestIdle()) {
            sendReply(fd, busyReply());
            ::close(fd);
            continue;
        }
        const std::uint64_t id = nextConnectionId_++;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->peerPid = peer.pid;
        connection->deadline = std::chrono::steady_clock::now() + requestDeadline;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, [this, id] { readRequest(id); });
        connections_.emplace(id, std::move(connection));
        armDeadlineTimer();
    }
}

void SimChannelServer::readRequest(std::uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    std::shared_ptr<Connection> connection = it->second;
    if (connection->held) {
        readHeldMessage(id);
        return;
    }
    std::vector<char> buffer(SimChannelClient::maxMessageSize + 1);
    const ssize_t n = ::recv(connection->fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0 || connection->requested) {
        // The peer went away, or sent a second request on a one-shot connection.
        closeConnection(id);
        return;
    }
    connection->requested = true;
    std::weak_ptr<Connection> weakConnection = connection;
    std::weak_ptr<SimChannelServer> weakServer = weak_from_this();
    Respond respond = [weakConnection, weakServer, id](const QJsonObject& reply) {
        const auto c = weakConnection.lock();
        if (!c || c->answered || c->fd < 0) {
            return;
        }
        c->answered = true;
        sendReply(c->fd, reply);
        // One request per connection: the reply stays readable for the peer after this end closes.
        if (const auto server = weakServer.lock()) {
            server->closeConnection(id);
        }
    };
    if (static_cast<std::size_t>(n) > SimChannelClient::maxMessageSize) {
        respond(QJsonObject{{"ok", false}, {"error", "request too large"}});
        return;
    }
    const auto request = SimChannelClient::decode(buffer.data(), static_cast<std::size_t>(n));
    if (!request) {
        respond(QJsonObject{{"ok", false}, {"error", "malformed request"}});
        return;
    }
    const std::string topic = request->value("topic").toString().toStdString();
    if (const auto holding = holdingHandlers_.find(topic); holding != holdingHandlers_.end()) {
        const auto held = std::count_if(connections_.begin(), connections_.end(),
                                        [](const auto& entry) { return entry.second->held; });
        if (static_cast<std::size_t>(held) >= maxHeldConnections) {
            respond(QJsonObject{{"ok", false}, {"error", "the application holds too many connections open"}});
            return;
        }
        connection->held = true;
        connection->answered = true; // the held connection answers from now on
        const HoldingHandler h = holding->second;
        h(*request, std::shared_ptr<HeldConnection>(new HeldConnection(weakServer, id, connection->peerPid)));
        return;
    }
    const auto handler = handlers_.find(topic);
    if (handler == handlers_.end()) {
        respond(QJsonObject{{"ok", false}, {"error", QString::fromStdString("nothing handles '" + topic + "'")}});
        return;
    }
    // A copy: the handler may replace itself.
    const Handler h = handler->second;
    h(*request, respond);
}

void SimChannelServer::setHoldingHandler(const std::string& topic, HoldingHandler handler) {
    if (handler) {
        holdingHandlers_[topic] = std::move(handler);
    } else {
        holdingHandlers_.erase(topic);
    }
}

void SimChannelServer::readHeldMessage(std::uint64_t id) {
    std::shared_ptr<Connection> connection = connections_.at(id);
    std::vector<char> buffer(SimChannelClient::maxMessageSize + 1);
    const ssize_t n = ::recv(connection->fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    std::optional<QJsonObject> message;
    if (n > 0 && static_cast<std::size_t>(n) <= SimChannelClient::maxMessageSize) {
        message = SimChannelClient::decode(buffer.data(), static_cast<std::size_t>(n));
    }
    if (!message) {
        // Gone, or talking nonsense: either way the peer is treated as gone.
        const auto onClosed = std::exchange(connection->onClosed, nullptr);
        connection->onMessage = nullptr;
        closeConnection(id);
        if (onClosed) {
            onClosed();
        }
        return;
    }
    // A copy: the callback may destroy the held connection.
    if (const auto onMessage = connection->onMessage) {
        onMessage(*message);
    }
}

SimChannelServer::HeldConnection::~HeldConnection() {
    if (const auto server = server_.lock()) {
        if (const auto it = server->connections_.find(id_); it != server->connections_.end()) {
            it->second->onMessage = nullptr;
            it->second->onClosed = nullptr;
            server->closeConnection(id_);
        }
    }
}

void SimChannelServer::HeldConnection::send(const QJsonObject& message) {
    if (const auto server = server_.lock()) {
        if (const auto it = server->connections_.find(id_); it != server->connections_.end()) {
            sendReply(it->second->fd, message);
        }
    }
}

void SimChannelServer::HeldConnection::setOnMessage(std::function<void(const QJsonObject&)> onMessage) {
    if (const auto server = server_.lock()) {
        if (const auto it = server->connections_.find(id_); it != server->connections_.end()) {
            it->second->onMessage = std::move(onMessage);
        }
    }
}

void SimChannelServer::HeldConnection::setOnClosed(std::function<void()> onClosed) {
    if (const auto server = server_.lock()) {
        if (const auto it = server->connections_.find(id_); it != server->connections_.end()) {
            it->second->onClosed = std::move(onClosed);
        }
    }
}

void SimChannelServer::closeConnection(std::uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    std::shared_ptr<Connection> connection = it->second;
    connections_.erase(it);
    // This may run inside the notifier's own signal: it is deleted on a later turn.
    connection->notifier->setEnabled(false);
    connection->notifier.release()->deleteLater();
    ::close(connection->fd);
    connection->fd = -1;
}

bool SimChannelServer::evictOldestIdle() {
    // Ids grow with the order of arrival, so the first idle one in the map is the oldest.
    for (const auto& [id, connection] : connections_) {
        if (!connection->requested) {
            sendReply(connection->fd, busyReply());
            closeConnection(id);
            return true;
        }
    }
    return false;
}

void SimChannelServer::closeIdleConnections() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> expired;
    for (const auto& [id, connection] : connections_) {
        if (!connection->requested && connection->deadline <= now) {
            expired.push_back(id);
        }
    }
    const QJsonObject reply{
        {"ok", false}, {"error", QString("no request within %1 s").arg(std::chrono::seconds(requestDeadline).count())}};
    for (const std::uint64_t id : expired) {
        sendReply(connections_.at(id)->fd, reply);
        closeConnection(id);
    }
    armDeadlineTimer();
}

void SimChannelServer::armDeadlineTimer() {
    // One timer for the earliest deadline, and none while no connection is idle.
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const auto& [id, connection] : connections_) {
        if (!connection->requested && (!earliest || connection->deadline < *earliest)) {
            earliest = connection->deadline;
        }
    }
    if (!earliest) {
        deadlineTimer_->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - std::chrono::steady_clock::now());
    deadlineTimer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

QJsonObject SimChannelServer::busyReply() {
    return QJsonObject{{"ok", false},
                       {SimChannelClient::busyKey, true},
                       {"error", "the application has too many requests in hand; try again"}};
}

void SimChannelServer::sendReply(int fd, const QJsonObject& reply) {
    const std::string bytes = SimChannelClient::encode(reply);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace tavrin
