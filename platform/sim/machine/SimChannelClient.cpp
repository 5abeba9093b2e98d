#include "platform/sim/machine/SimChannelClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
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

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A busy application is asked again soon, then less often.
constexpr auto firstRetryDelay = 5ms;
constexpr auto maxRetryDelay = 200ms;

std::chrono::milliseconds remaining(SteadyClock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
}

std::string wholeSeconds(std::chrono::milliseconds timeout) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// Sleeps before the next try and lengthens the delay; false when the deadline would pass first.
bool waitBeforeRetry(SteadyClock::time_point deadline, std::chrono::milliseconds& delay) {
    if (remaining(deadline) <= delay) {
        return false;
    }
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::duration_cast<std::chrono::milliseconds>(maxRetryDelay));
    return true;
}

std::string busyError(std::chrono::milliseconds timeout) {
    return "the application is running but did not take the request within " + wholeSeconds(timeout) +
           " s (busy or hung)";
}

} // namespace

SimChannelClient::Connection SimChannelClient::connectToApplication(SimMachine& machine) {
    Connection c;
    const std::string path = machine.socketPath(socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        c.error = "socket path too long: " + path;
        return c;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a hung application with a full backlog makes this fail rather than wait (possibly
    // while holding the state lock); replies are awaited with poll().
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        c.error = std::string("socket: ") + std::strerror(errno);
        return c;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EAGAIN) {
            c.result = ConnectResult::busy;
            c.error = "the application is not accepting requests (busy or hung)";
        } else if (e == ENOENT || e == ECONNREFUSED) {
            c.result = ConnectResult::noListener;
            c.error = "no application is listening";
        } else {
            c.error = path + ": " + std::strerror(e);
        }
        return c;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        c.error = "the listening application runs as another user; refusing to talk to it";
        ::close(fd);
        return c;
    }
    c.result = ConnectResult::connected;
    c.fd = fd;
    c.pid = peer.pid;
    return c;
}

bool SimChannelClient::applicationRunning(SimMachine& machine) {
    const int fd = ::open(machine.path(listenerLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false; // no application ever listened here
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::optional<long> SimChannelClient::listenerPid(SimMachine& machine) {
    const Connection c = connectToApplication(machine);
    if (c.result != ConnectResult::connected) {
        return std::nullopt;
    }
    ::close(c.fd);
    return c.pid;
}

SimChannelReply SimChannelClient::exchange(int fd, const QJsonObject& message, std::chrono::milliseconds timeout,
                                           bool& unsent) {
    SimChannelReply reply;
    unsent = false;
    const std::string bytes = encode(message);
    if (bytes.size() > maxMessageSize) {
        reply.error = "request too large";
        return reply;
    }
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0))) != 1 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        // Closed before the request went out (it made room for others): the application never saw it.
        unsent = true;
        reply.error = std::string("cannot send to the application: ") + std::strerror(errno);
        return reply;
    }
    return receive(fd, timeout);
}

SimChannelReply SimChannelClient::receive(int fd, std::chrono::milliseconds timeout) {
    SimChannelReply reply;
    const auto deadline = SteadyClock::now() + timeout;
    std::vector<char> buffer(maxMessageSize + 1);
    for (;;) {
        const auto left = remaining(deadline);
        if (left.count() <= 0) {
            reply.error = "no answer from the application within " + wholeSeconds(timeout) + " s";
            return reply;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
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

bool SimChannelClient::send(int fd, const QJsonObject& message) {
    const std::string bytes = encode(message);
    return bytes.size() <= maxMessageSize &&
           ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

SimChannelReply SimChannelClient::hold(SimMachine& machine, const QJsonObject& message,
                                       std::chrono::milliseconds timeout, int& fd) {
    fd = -1;
    const auto deadline = SteadyClock::now() + timeout;
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(firstRetryDelay);
    for (;;) {
        const Connection c = connectToApplication(machine);
        if (c.result == ConnectResult::connected) {
            bool unsent = false;
            SimChannelReply reply = exchange(c.fd, message, std::max(remaining(deadline), 1ms), unsent);
            if (!unsent && (!reply.answered || !reply.body.value(busyKey).toBool())) {
                if (reply.answered) {
                    fd = c.fd;
                } else {
                    ::close(c.fd);
                }
                return reply;
            }
            ::close(c.fd);
        } else if (c.result != ConnectResult::busy) {
            return SimChannelReply{false, {}, c.error};
        }
        if (!waitBeforeRetry(deadline, delay)) {
            return SimChannelReply{false, {}, busyError(timeout)};
        }
    }
}

SimChannelReply SimChannelClient::request(SimMachine& machine, const QJsonObject& message,
                                          std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(firstRetryDelay);
    for (;;) {
        const Connection c = connectToApplication(machine);
        if (c.result == ConnectResult::connected) {
            bool unsent = false;
            SimChannelReply reply = exchange(c.fd, message, std::max(remaining(deadline), 1ms), unsent);
            ::close(c.fd);
            if (!unsent && (!reply.answered || !reply.body.value(busyKey).toBool())) {
                return reply;
            }
        } else if (c.result != ConnectResult::busy) {
            return SimChannelReply{false, {}, c.error};
        }
        if (!waitBeforeRetry(deadline, delay)) {
            return SimChannelReply{false, {}, busyError(timeout)};
        }
    }
}

SimChannelClient::UrlDelivery SimChannelClient::openUrls(SimMachine& machine, const std::vector<std::string>& urls,
                                                         bool allowQueue, std::chrono::milliseconds timeout,
                                                         std::string& error, SimUrlQueue::SetAside* setAside) {
    QJsonArray list;
    for (const std::string& url : urls) {
        list.append(QString::fromStdString(url));
    }
    const auto deadline = SteadyClock::now() + timeout;
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(firstRetryDelay);
    for (;;) {
        Connection c = connectToApplication(machine);
        if (c.result == ConnectResult::noListener) {
            // Look again under the state lock, under which an application starts listening and takes the queue.
            bool queued = false;
            const SimStatus status = machine.locked([&](SimMachine::Locked& state) {
                c = connectToApplication(machine);
                if (c.result != ConnectResult::noListener || applicationRunning(machine)) {
                    // Connected, or an application that holds app.lock but does not listen (yet, or any more).
                    return SimStatus::success();
                }
                if (!allowQueue) {
                    return SimStatus::failure(c.error);
                }
                SimUrlQueue::SetAside aside;
                const SimStatus appended = SimUrlQueue::append(machine, state, urls, aside);
                if (setAside != nullptr) {
                    *setAside = aside;
                }
                queued = appended.ok;
                return appended;
            });
            if (!status.ok) {
                if (c.fd >= 0) {
                    ::close(c.fd);
                }
                error = status.error;
                return UrlDelivery::failed;
            }
            if (queued) {
                return UrlDelivery::queued;
            }
        }
        if (c.result == ConnectResult::connected) {
            bool unsent = false;
            const SimChannelReply reply = exchange(c.fd, QJsonObject{{"topic", "url"}, {"urls", list}},
                                                   std::max(remaining(deadline), 1ms), unsent);
            ::close(c.fd);
            if (!reply.answered && !unsent) {
                error = reply.error;
                return UrlDelivery::failed;
            }
            if (reply.answered && reply.body.value("ok").toBool()) {
                return UrlDelivery::delivered;
            }
            if (reply.answered && !reply.body.value(busyKey).toBool()) {
                error = reply.body.value("error").toString("the application refused the URLs").toStdString();
                return UrlDelivery::failed;
            }
        } else if (c.result == ConnectResult::failed) {
            error = c.error;
            return UrlDelivery::failed;
        }
        // Busy, or running without listening: it is there, so the URLs are for it and not for a later launch.
        if (!waitBeforeRetry(deadline, delay)) {
            error = busyError(timeout) + "; the URLs were not queued";
            return UrlDelivery::failed;
        }
    }
}

} // namespace tavrin
