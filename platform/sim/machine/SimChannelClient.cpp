#include "platform/sim/machine/SimChannelClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tavrin {

std::string SimChannelClient::encode(const QJsonObject& message) {
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<QJsonObject> SimChannelClient::decode(const char* data, std::size_t size) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(data, static_cast<qsizetype>(size)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

int SimChannelClient::connectToApplication(SimMachine& machine, std::string& error, long* pid) {
    const std::string path = machine.socketPath(socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a hung application with a full backlog makes this fail rather than wait (possibly
    // while holding the state lock); replies are awaited with poll().
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno == EAGAIN ? "the application is not accepting requests (busy or hung)"
                                : "no application is listening";
        ::close(fd);
        return -1;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        error = "the listening application runs as another user; refusing to talk to it";
        ::close(fd);
        return -1;
    }
    if (pid != nullptr) {
        *pid = peer.pid;
    }
    return fd;
}

std::optional<long> SimChannelClient::listenerPid(SimMachine& machine) {
    std::string error;
    long pid = 0;
    const int fd = connectToApplication(machine, error, &pid);
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    return pid;
}

SimChannelReply SimChannelClient::exchange(int fd, const QJsonObject& message, std::chrono::milliseconds timeout) {
    SimChannelReply reply;
    const std::string bytes = encode(message);
    if (bytes.size() > maxMessageSize) {
        reply.error = "request too large";
        return reply;
    }
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(timeout.count())) != 1 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        reply.error = std::string("cannot send to the application: ") + std::strerror(errno);
        return reply;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<char> buffer(maxMessageSize + 1);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reply.error = "no answer from the application within " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s";
            return reply;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            reply.error = "the application closed the channel without answering";
            return reply;
        }
        if (static_cast<std::size_t>(n) > maxMessageSize) {
            reply.error = "the application's answer is too large";
            return reply;
        }
        const auto body = decode(buffer.data(), static_cast<std::size_t>(n));
        if (!body) {
            reply.error = "the application's answer is malformed";
            return reply;
        }
        reply.answered = true;
        reply.body = *body;
        return reply;
    }
}

SimChannelReply SimChannelClient::request(SimMachine& machine, const QJsonObject& message,
                                          std::chrono::milliseconds timeout) {
    std::string error;
    const int fd = connectToApplication(machine, error);
    if (fd < 0) {
        return SimChannelReply{false, {}, error};
    }
    SimChannelReply reply = exchange(fd, message, timeout);
    ::close(fd);
    return reply;
}

SimChannelClient::UrlDelivery SimChannelClient::openUrls(SimMachine& machine, const std::vector<std::string>& urls,
                                                         bool allowQueue, std::chrono::milliseconds timeout,
                                                         std::string& error) {
    QJsonArray list;
    for (const std::string& url : urls) {
        list.append(QString::fromStdString(url));
    }
    int fd = -1;
    bool queued = false;
    const SimStatus status = machine.locked([&](SimMachine::Locked& state) {
        std::string connectError;
        fd = connectToApplication(machine, connectError);
        if (fd >= 0) {
            return SimStatus::success();
        }
        if (!allowQueue) {
            return SimStatus::failure(connectError);
        }
        queued = true;
        return state.update(urlQueueDocument, [&](QJsonObject& doc) {
            QJsonArray queue = doc.value("urls").toArray();
            for (const QJsonValue& url : list) {
                queue.append(url);
            }
            doc.insert("urls", queue);
            return true;
        });
    });
    if (!status.ok) {
        error = status.error;
        return UrlDelivery::failed;
    }
    if (queued) {
        return UrlDelivery::queued;
    }
    const SimChannelReply reply = exchange(fd, QJsonObject{{"topic", "url"}, {"urls", list}}, timeout);
    ::close(fd);
    if (!reply.answered) {
        error = reply.error;
        return UrlDelivery::failed;
    }
    if (!reply.body.value("ok").toBool()) {
        error = reply.body.value("error").toString("the application refused the URLs").toStdString();
        return UrlDelivery::failed;
    }
    return UrlDelivery::delivered;
}

} // namespace tavrin
