#pragma once

#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimUrlQueue.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tavrin {

// The application's end of the channel (see SimChannelClient): listens on "app.sock" while it holds "app.lock",
// accepts peers of the same user only, and hands each request to the handler of its topic on the main thread.
// Every connection gets an answer: its reply, a busy reply when too many are in flight (the caller tries again), or
// an error when it sends nothing within a short deadline. Lives on the thread that created it, which must run a Qt
// event loop.
class SimChannelServer : public std::enable_shared_from_this<SimChannelServer> {
public:
    // Sends the reply of one request; later calls, and calls after the peer went away, do nothing.
    using Respond = std::function<void(const QJsonObject& reply)>;
    using Handler = std::function<void(const QJsonObject& request, Respond respond)>;

    // A connection kept open after its request (a lease bound to the caller that asked): the handler answers and
    // talks on it, hears the peer's further messages and its going away. Destroying it closes the connection.
    // Main thread.
    class HeldConnection {
    public:
        HeldConnection(const HeldConnection&) = delete;
        HeldConnection& operator=(const HeldConnection&) = delete;
        ~HeldConnection();
        // The peer's process, as the kernel reported it when it connected.
        long peerPid() const { return peerPid_; }
        // Sends one message; nothing once the connection is closed.
        void send(const QJsonObject& message);
        // Each further message of the peer; its going away (its end closed, or a malformed message). Never after
        // this object is destroyed.
        void setOnMessage(std::function<void(const QJsonObject& message)> onMessage);
        void setOnClosed(std::function<void()> onClosed);

    private:
        friend class SimChannelServer;
        HeldConnection(std::weak_ptr<SimChannelServer> server, std::uint64_t id, long peerPid)
            : server_(std::move(server)), id_(id), peerPid_(peerPid) {}
        std::weak_ptr<SimChannelServer> server_;
        std::uint64_t id_;
        long peerPid_;
    };
    using HoldingHandler = std::function<void(const QJsonObject& request, std::shared_ptr<HeldConnection> connection)>;

    // Starts listening. Null and a reason when another process listens already or the socket cannot be made.
    static std::shared_ptr<SimChannelServer> listen(std::shared_ptr<SimMachine> machine, std::string& error);
    SimChannelServer(const SimChannelServer&) = delete;
    SimChannelServer& operator=(const SimChannelServer&) = delete;
    ~SimChannelServer();

    // Handles requests of one topic; a null handler removes it. Requests of a topic without a handler are
    // answered {"ok": false, "error": ...}.
    void setHandler(const std::string& topic, Handler handler);
    // Handles requests of one topic on connections that stay open; a null handler removes it. At most
    // maxHeldConnections are held at once; beyond that a request is refused.
    void setHoldingHandler(const std::string& topic, HoldingHandler handler);
    static constexpr std::size_t maxHeldConnections = 64;
    // The URLs queued while no application listened, taken from the state directory when listening started.
    std::vector<std::string> takeQueuedUrls();
    // The unusable queue set aside instead, if there was one.
    const SimUrlQueue::SetAside& queueSetAside() const { return queueSetAside_; }

private:
    struct Connection;
    SimChannelServer(std::shared_ptr<SimMachine> machine, int lockFd, int listenFd, std::string socketPath);
    void acceptPending();
    void readRequest(std::uint64_t id);
    void closeConnection(std::uint64_t id);
    void readHeldMessage(std::uint64_t id);
    bool evictOldestIdle();
    void closeIdleConnections();
    void armDeadlineTimer();
    static QJsonObject busyReply();
    static void sendReply(int fd, const QJsonObject& reply);

    std::shared_ptr<SimMachine> machine_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    // Fires at the earliest request deadline of the connections that have sent nothing yet.
    std::unique_ptr<QTimer> deadlineTimer_;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;
    std::uint64_t nextConnectionId_ = 1;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, HoldingHandler> holdingHandlers_;
    std::vector<std::string> queuedUrls_;
    SimUrlQueue::SetAside queueSetAside_;
};

} // namespace tavrin
