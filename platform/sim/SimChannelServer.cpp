#include "platform/sim/SimChannelServer.h"

#include "platform/sim/machine/SimChannelClient.h"

#include <QJsonArray>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tavrin {

namespace {

// Requests are one-shot and answered at once; more open connections than this are refused.
constexpr std::size_t maxConnections = 64;

} // namespace

struct SimChannelServer::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool answered = false;
};

std::shared_ptr<SimChannelServer> SimChannelServer::listen(std::shared_ptr<SimMachine> machine, std::string& error) {
    const std::string lockPath = machine->path(SimChannelClient::listenerLockName);
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        error = lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = "another application is listening on the simulated MacBook";
        ::close(lockFd);
        return nullptr;
    }
    const std::string path = machine->socketPath(SimChannelClient::socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        ::close(lockFd);
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        ::close(lockFd);
        return nullptr;
    }
    // Holding app.lock, any socket file left is a dead listener's.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        ::close(lockFd);
        return nullptr;
    }
    std::shared_ptr<SimChannelServer> server(new SimChannelServer(machine, lockFd, fd, path));
    // Listening first, then taking the queue under the state lock: a URL opened meanwhile is either already queued
    // or finds the socket.
    machine->locked([&](SimMachine::Locked& state) {
        const SimDocument queue = state.read(SimChannelClient::urlQueueDocument);
        if (!queue.ok()) {
            return SimStatus::failure(queue.error);
        }
        for (const QJsonValue& url : queue.object.value("urls").toArray()) {
            if (url.isString()) {
                server->queuedUrls_.push_back(url.toString().toStdString());
            }
        }
        return state.remove(SimChannelClient::urlQueueDocument);
    });
    return server;
}

SimChannelServer::SimChannelServer(std::shared_ptr<SimMachine> machine, int lockFd, int listenFd,
                                   std::string socketPath)
    : machine_(std::move(machine)), lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, [this] { acceptPending(); });
}

SimChannelServer::~SimChannelServer() {
    for (auto& [id, connection] : connections_) {
        connection->notifier.reset();
        ::close(connection->fd);
    }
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
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid() ||
            connections_.size() >= maxConnections) {
            ::close(fd);
            continue;
        }
        const std::uint64_t id = nextConnectionId_++;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, [this, id] { readRequest(id); });
        connections_.emplace(id, std::move(connection));
    }
}

void SimChannelServer::readRequest(std::uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    std::shared_ptr<Connection> connection = it->second;
    std::vector<char> buffer(SimChannelClient::maxMessageSize + 1);
    const ssize_t n = ::recv(connection->fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0 || connection->answered) {
        // The peer went away, or sent a second request on a one-shot connection.
        closeConnection(id);
        return;
    }
    std::weak_ptr<Connection> weak = connection;
    Respond respond = [weak](const QJsonObject& reply) {
        const auto c = weak.lock();
        if (!c || c->answered || c->fd < 0) {
            return;
        }
        c->answered = true;
        const std::string bytes = SimChannelClient::encode(reply);
        ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    const auto handler = handlers_.find(topic);
    if (handler == handlers_.end()) {
        respond(QJsonObject{{"ok", false}, {"error", QString::fromStdString("nothing handles '" + topic + "'")}});
        return;
    }
    // A copy: the handler may replace itself.
    const Handler h = handler->second;
    h(*request, respond);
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

} // namespace tavrin
