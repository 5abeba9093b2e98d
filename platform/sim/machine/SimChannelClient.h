#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimUrlQueue.h"

#include <QJsonObject>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// A reply from the application: the reply object, or why there is none.
struct SimChannelReply {
    bool answered = false;
    QJsonObject body;
    std::string error;
};

// The outside end of the channel to the running application: "app.sock", a SOCK_SEQPACKET Unix socket in the 0700
// state directory. One request per connection, each a JSON object with a "topic"; the reply is a JSON object.
// Both ends check that the peer runs as the same user (SO_PEERCRED).
class SimChannelClient {
public:
    static constexpr std::string_view socketName = "app.sock";
    // Held (flock) by the application for its whole life, taken under the state lock together with the socket, so
    // that a second instance never takes over and a caller holding the state lock can tell whether one runs.
    static constexpr std::string_view listenerLockName = "app.lock";
    // Requests and replies are small; anything bigger is refused.
    static constexpr std::size_t maxMessageSize = 64 * 1024;
    // Set (true) in a reply that refused the request only because the application had too much in hand; the
    // caller may try again.
    static constexpr const char* busyKey = "busy";

    // The pid of the application listening now, if any.
    static std::optional<long> listenerPid(SimMachine& machine);
    // Sends one request and waits up to timeout for its reply. A running application that is busy (its backlog
    // full, or a busy reply) is asked again with a short back-off until the timeout.
    static SimChannelReply request(SimMachine& machine, const QJsonObject& message, std::chrono::milliseconds timeout);

    // As request, for a topic whose connection stays open after the reply (a lease bound to its caller): on an
    // answer fd is that connection, which the caller closes when done; -1 otherwise.
    static SimChannelReply hold(SimMachine& machine, const QJsonObject& message, std::chrono::milliseconds timeout,
                                int& fd);
    // One more message on a held connection, and the next one from the application (an error when it closed).
    static bool send(int fd, const QJsonObject& message);
    static SimChannelReply receive(int fd, std::chrono::milliseconds timeout);

    enum class UrlDelivery { delivered, queued, failed };
    // Hands URLs to the running application (topic "url"). Only when no application runs at all (no socket, or a
    // socket nobody listens on while app.lock is free) are they queued for its next start, unless allowQueue is
    // false; a running one that is busy is asked again until the timeout and then the call fails. The check for a
    // running application and the queueing happen under the state lock, under which the application also starts
    // listening and takes the queue, so no URL falls between the two. The queue is bounded (SimUrlQueue); a bad one
    // found on the way is set aside and reported in setAside.
    static UrlDelivery openUrls(SimMachine& machine, const std::vector<std::string>& urls, bool allowQueue,
                                std::chrono::milliseconds timeout, std::string& error,
                                SimUrlQueue::SetAside* setAside = nullptr);

    // Encodes and decodes one message.
    static std::string encode(const QJsonObject& message);
    static std::optional<QJsonObject> decode(const char* data, std::size_t size);

private:
    enum class ConnectResult { connected, noListener, busy, failed };
    struct Connection {
        ConnectResult result = ConnectResult::failed;
        int fd = -1; // connected and checked to belong to this user
        long pid = 0;
        std::string error;
    };
    static Connection connectToApplication(SimMachine& machine);
    // Whether an application holds app.lock. Meaningful only under the state lock.
    static bool applicationRunning(SimMachine& machine);
    // unsent: the request could not be sent at all, so the caller may send it again.
    static SimChannelReply exchange(int fd, const QJsonObject& message, std::chrono::milliseconds timeout,
                                    bool& unsent);
};

} // namespace tavrin
