#pragma once

#include "platform/sim/machine/SimMachine.h"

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
    // Held (flock) by the listening application for its whole life, so that a second instance never takes over.
    static constexpr std::string_view listenerLockName = "app.lock";
    // URLs opened while no application listened; the application takes them when it starts listening.
    static constexpr std::string_view urlQueueDocument = "url-queue";
    // Requests and replies are small; anything bigger is refused.
    static constexpr std::size_t maxMessageSize = 64 * 1024;

    // The pid of the application listening now, if any.
    static std::optional<long> listenerPid(SimMachine& machine);
    // Sends one request and waits up to timeout for its reply.
    static SimChannelReply request(SimMachine& machine, const QJsonObject& message, std::chrono::milliseconds timeout);

    enum class UrlDelivery { delivered, queued, failed };
    // Hands URLs to the running application (topic "url"); when none listens they are queued for its next start,
    // unless allowQueue is false. Checking for a listener and queueing happen under the state lock, and the
    // application takes the queue under it after it has started listening, so no URL falls between the two.
    static UrlDelivery openUrls(SimMachine& machine, const std::vector<std::string>& urls, bool allowQueue,
                                std::chrono::milliseconds timeout, std::string& error);

    // Encodes and decodes one message.
    static std::string encode(const QJsonObject& message);
    static std::optional<QJsonObject> decode(const char* data, std::size_t size);

private:
    // A connected socket checked to belong to this user, or -1.
    static int connectToApplication(SimMachine& machine, std::string& error, long* pid = nullptr);
    static SimChannelReply exchange(int fd, const QJsonObject& message, std::chrono::milliseconds timeout);
};

} // namespace tavrin
