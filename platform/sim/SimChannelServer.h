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

    // Starts listening. Null and a reason when another process listens already or the socket cannot be made.
    static std::shared_ptr<SimChannelServer> listen(std::shared_ptr<SimMachine> machine, std::string& error);
    SimChannelServer(const SimChannelServer&) = delete;
    SimChannelServer& operator=(const SimChannelServer&) = delete;
    ~SimChannelServer();

    // Handles requests of one topic; a null handler removes it. Requests of a topic without a handler are
    // answered {"ok": false, "error": ...}.
    void setHandler(const std::string& topic, Handler handler);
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
    std::vector<std::string> queuedUrls_;
    SimUrlQueue::SetAside queueSetAside_;
};

} // namespace tavrin
