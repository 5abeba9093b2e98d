#pragma once

#include "Tavrin/ports/AutomationInbox.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace tavrin::control {
struct Request;
}

namespace tavrin::macos {

// Opened URLs and tavrinctl's requests on the Mac. URLs arrive as Qt's file-open events (Qt turns the system's
// get-URL Apple event into one) or as "open URL" requests; requests arrive on a Unix-domain socket in a private
// folder (0700, ours), from peers of the same user only (the kernel's peer credentials). Each connection carries
// one request line and gets one reply line; one that sends nothing in time, or too much, is closed. A granted
// "run" request keeps its connection as the lease's caller (ControlProtocol.h). Main thread; install it on the
// application object to receive the file-open events.
class SocketAutomationInbox final : public QObject, public AutomationInbox {
public:
    // Listens in folder (made 0700 when missing). Null, with the reason logged, when the folder is not a private
    // folder of this user or the socket cannot be made.
    static std::unique_ptr<SocketAutomationInbox> listen(const std::filesystem::path& folder,
                                                         std::function<void(std::string_view)> log);
    ~SocketAutomationInbox() override;

    void setUrlHandler(UrlHandler handler) override;
    void setActionHandler(ActionHandler handler) override;
    void setLeaseHandler(LeaseHandler handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Connection;
    class HeldCaller;
    using ConnectionId = std::uint64_t;

    SocketAutomationInbox(int listenFd, std::filesystem::path socketPath, std::function<void(std::string_view)> log);
    void acceptPending();
    void readFrom(ConnectionId id);
    void handle(ConnectionId id, const std::string& line);
    void askForLease(ConnectionId id, const control::Request& request);
    Reply replyTo(ConnectionId id);
    void answer(ConnectionId id, const AutomationAnswer& answer);
    bool send(Connection& connection, const std::string& line);
    void takeCallerLines(ConnectionId id);
    void scheduleCallerEvent(ConnectionId id);
    void deliverCallerEvent(ConnectionId id);
    void releaseCaller(ConnectionId id);
    void closeConnection(ConnectionId id);
    Connection* find(ConnectionId id);
    void receiveUrl(std::string url);
    void deliverQueuedUrls();

    int listenFd_ = -1;
    std::filesystem::path socketPath_;
    std::function<void(std::string_view)> log_;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    // By a number of their own, never reused: a descriptor number comes back for the next caller.
    std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
    ConnectionId nextId_ = 1;
    UrlHandler urlHandler_;
    ActionHandler actionHandler_;
    LeaseHandler leaseHandler_;
    std::vector<std::string> queuedUrls_;
    // Replies still owed and lease callers hold this weakly and do nothing once the inbox is gone.
    std::shared_ptr<SocketAutomationInbox*> self_;
};

} // namespace tavrin::macos
