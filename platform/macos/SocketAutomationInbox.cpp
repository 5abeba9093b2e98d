#include "platform/macos/SocketAutomationInbox.h"

#include "core/os/PeerUser.h"
#include "platform/macos/control/ControlClient.h"
#include "platform/macos/control/ControlProtocol.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileOpenEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::macos {

namespace {

// Callers in flight at once; more are closed unanswered (the caller reports the failure).
constexpr std::size_t kMaxConnections = 16;
// A caller writes its line right after connecting.
constexpr int kRequestDeadlineMs = 2000;
constexpr int kListenBacklog = 16;

bool setNonBlockingCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

struct SocketAutomationInbox::Connection {
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
    std::string received;
    bool requested = false;
};

std::unique_ptr<SocketAutomationInbox> SocketAutomationInbox::listen(const std::filesystem::path& folder,
                                                                     std::function<void(std::string_view)> log) {
    const auto refuse = [&](const std::string& why) -> std::unique_ptr<SocketAutomationInbox> {
        if (log) {
            log("automation: tavrinctl channel FAILED: " + why);
        }
        return nullptr;
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return refuse(folder.string() + ": " + std::strerror(errno));
    }
    if (!control::isPrivateFolder(folder)) {
        return refuse(folder.string() + " is not a private folder of this user");
    }
    const std::filesystem::path path = folder / control::kSocketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) {
        return refuse("socket path too long: " + path.string());
    }
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || !setNonBlockingCloseOnExec(fd)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return refuse(std::string("socket: ") + std::strerror(errno));
    }
    // The caller holds the single-instance claim, so a socket left in our private folder is a dead instance's.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const std::string reason = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return refuse(reason);
    }
    return std::unique_ptr<SocketAutomationInbox>(new SocketAutomationInbox(fd, path, std::move(log)));
}

SocketAutomationInbox::SocketAutomationInbox(int listenFd, std::filesystem::path socketPath,
                                             std::function<void(std::string_view)> log)
    : listenFd_(listenFd), socketPath_(std::move(socketPath)), log_(std::move(log)),
      self_(std::make_shared<SocketAutomationInbox*>(this)) {
    listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    QObject::connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
}

SocketAutomationInbox::~SocketAutomationInbox() {
    *self_ = nullptr;
    for (auto& [fd, connection] : connections_) {
        connection->notifier.reset();
        ::close(fd);
    }
    listenNotifier_.reset();
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
}

void SocketAutomationInbox::setUrlHandler(UrlHandler handler) {
    urlHandler_ = std::move(handler);
    if (urlHandler_ && !queuedUrls_.empty()) {
        std::weak_ptr<SocketAutomationInbox*> weak = self_;
        QTimer::singleShot(0, this, [weak] {
            if (auto alive = weak.lock(); alive && *alive) {
                (*alive)->deliverQueuedUrls();
            }
        });
    }
}

void SocketAutomationInbox::setActionHandler(ActionHandler handler) {
    actionHandler_ = std::move(handler);
}

bool SocketAutomationInbox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.scheme() == QLatin1String("tavrin")) {
            receiveUrl(url.toString().toStdString());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SocketAutomationInbox::acceptPending() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        const auto peer = os::peerUser(fd);
        if (!peer || *peer != ::geteuid() || connections_.size() >= kMaxConnections || !setNonBlockingCloseOnExec(fd)) {
            if (peer && *peer != ::geteuid() && log_) {
                log_("automation: refused a tavrinctl connection of user " + std::to_string(*peer));
            }
            ::close(fd);
            continue;
        }
        control::noSigPipe(fd);
        auto connection = std::make_unique<Connection>();
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        connection->deadline = std::make_unique<QTimer>();
        connection->deadline->setSingleShot(true);
        QObject::connect(connection->deadline.get(), &QTimer::timeout, this, [this, fd] {
            const auto found = connections_.find(fd);
            if (found != connections_.end() && !found->second->requested) {
                closeConnection(fd);
            }
        });
        connection->deadline->start(kRequestDeadlineMs);
        connections_.emplace(fd, std::move(connection));
    }
}

void SocketAutomationInbox::readFrom(int fd) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) {
        return;
    }
    Connection& connection = *found->second;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            // Gone before a whole line, or a second line after the first: nothing more to read from it.
            if (!connection.requested) {
                closeConnection(fd);
            } else {
                connection.notifier->setEnabled(false);
            }
            return;
        }
        if (connection.requested) {
            continue;
        }
        connection.received.append(buffer, static_cast<std::size_t>(n));
        const auto newline = connection.received.find('\n');
        if (newline != std::string::npos) {
            connection.requested = true;
            connection.deadline->stop();
            handle(fd, connection.received.substr(0, newline));
            return;
        }
        if (connection.received.size() > control::kMaxLine) {
            closeConnection(fd);
            return;
        }
    }
}

void SocketAutomationInbox::handle(int fd, const std::string& line) {
    const auto request = control::parseRequest(line);
    if (!request) {
        answer(fd, AutomationAnswer{.ok = false, .text = "tavrinctl: not a request Tavrin knows", .value = {}});
        return;
    }
    if (request->kind == control::Request::Kind::openUrl) {
        receiveUrl(request->url);
        answer(fd, AutomationAnswer{.ok = true, .text = {}, .value = {}});
        return;
    }
    if (!actionHandler_) {
        answer(fd, AutomationAnswer{.ok = false, .text = kAutomationNotReadyText, .value = {}});
        return;
    }
    // The connection stays open until this reply, so its descriptor cannot be reused for another caller meanwhile.
    std::weak_ptr<SocketAutomationInbox*> weak = self_;
    auto replied = std::make_shared<bool>(false);
    const ActionHandler handler = actionHandler_;
    handler(request->action, [weak, fd, replied](const AutomationAnswer& reply) {
        if (*replied) {
            return;
        }
        *replied = true;
        if (auto alive = weak.lock(); alive && *alive) {
            (*alive)->answer(fd, reply);
        }
    });
}

void SocketAutomationInbox::answer(int fd, const AutomationAnswer& answer) {
    if (connections_.count(fd) == 0) {
        return;
    }
    // One short line fits the socket's buffer; a peer that went away only loses its answer.
    const std::string line = control::formatReply(answer);
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, control::kSendFlags);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    closeConnection(fd);
}

void SocketAutomationInbox::closeConnection(int fd) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) {
        return;
    }
    found->second->notifier.reset();
    // The timer may be the one calling: let it return before it goes.
    found->second->deadline.release()->deleteLater();
    connections_.erase(found);
    ::close(fd);
}

void SocketAutomationInbox::receiveUrl(std::string url) {
    queuedUrls_.push_back(std::move(url));
    if (urlHandler_) {
        deliverQueuedUrls();
    }
}

void SocketAutomationInbox::deliverQueuedUrls() {
    if (!urlHandler_ || queuedUrls_.empty()) {
        return;
    }
    const std::vector<std::string> urls = std::exchange(queuedUrls_, {});
    const UrlHandler handler = urlHandler_;
    handler(urls);
}

} // namespace tavrin::macos
