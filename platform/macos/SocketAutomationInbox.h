#pragma once

#include "Tavrin/ports/AutomationInbox.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace tavrin::macos {

// Opened URLs and tavrinctl's actions on the Mac. URLs arrive as Qt's file-open events (Qt turns the system's
// get-URL Apple event into one) or as "open URL" requests; actions arrive on a Unix-domain socket in a private
// folder (0700, ours), from peers of the same user only (the kernel's peer credentials). Each connection carries
// one request line and gets one reply line; one that sends nothing in time, or too much, is closed. Main thread;
// install it on the application object to receive the file-open events.
class SocketAutomationInbox final : public QObject, public AutomationInbox {
public:
    // Listens in folder (made 0700 when missing). Null, with the reason logged, when the folder is not a private
    // folder of this user or the socket cannot be made.
    static std::unique_ptr<SocketAutomationInbox> listen(const std::filesystem::path& folder,
                                                         std::function<void(std::string_view)> log);
    ~SocketAutomationInbox() override;

    void setUrlHandler(UrlHandler handler) override;
    void setActionHandler(ActionHandler handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Connection;
    SocketAutomationInbox(int listenFd, std::filesystem::path socketPath, std::function<void(std::string_view)> log);
    void acceptPending();
    void readFrom(int fd);
    void handle(int fd, const std::string& line);
    void answer(int fd, const AutomationAnswer& answer);
    void closeConnection(int fd);
    void receiveUrl(std::string url);
    void deliverQueuedUrls();

    int listenFd_ = -1;
    std::filesystem::path socketPath_;
    std::function<void(std::string_view)> log_;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    UrlHandler urlHandler_;
    ActionHandler actionHandler_;
    std::vector<std::string> queuedUrls_;
    // Replies still owed hold this weakly and do nothing once the inbox is gone.
    std::shared_ptr<SocketAutomationInbox*> self_;
};

} // namespace tavrin::macos
