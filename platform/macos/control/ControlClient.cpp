/*
 * The caller's end of the control channel: it checks the private folder, connects to the socket in
 * it, writes one request line and waits for one reply line. The result tells apart an application
 * that is not running, a failure with its text, and an answer. For a granted caller lease the open
 * socket passes to the result, because its closing tells the inbox that the caller has gone.
 */
#include "platform/macos/control/ControlClient.h"

#include "core/AppSupport.h"
#include "core/os/UserDataDirectory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tavrin::control {

namespace {

// Closes its descriptor on every early return. It cannot be copied, since two owners would close
// the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Leaves -1 behind, which the destructor skips, so the new owner alone closes the descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

ClientResult failed(std::string error) {
    ClientResult result;
    result.outcome = ClientResult::Outcome::failed;
    result.error = std::move(error);
    return result;
}

} // namespace

// The inbox reads this close as the end of the stream and, unless a finish status came first,
// reports the caller as gone.
HeldChannel::~HeldChannel() {
    ::close(fd_);
}

void noSigPipe(int socket) {
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#else
    (void)socket;
#endif
}

std::filesystem::path socketFolder() {
    return os::userDataDirectory() / AppSupport::directoryName / "control";
}

// lstat does not follow a symbolic link, so a link to a folder is refused. Mode 0700 passes, as
// 0700 & 077 is 0; 0750 leaves 050 and fails.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

ClientResult sendRequest(const std::filesystem::path& folder, const Request& request,
                         std::chrono::milliseconds timeout) {
    struct stat st {};
    // A folder that does not exist means nothing is listening, which is not an error. Other lstat
    // failures fall through to the check below, which refuses them.
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        return ClientResult{.outcome = ClientResult::Outcome::notRunning, .answer = {}, .error = {}};
    }
    if (!isPrivateFolder(folder)) {
        return failed(folder.string() + " is not a private folder of this user; not connecting");
    }
    const std::string path = (folder / kSocketName).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return failed("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (socket.get() < 0) {
        return failed(std::string("socket: ") + std::strerror(errno));
    }
    ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
    noSigPipe(socket.get());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket file, or one left behind with no listener: both mean that the application is
        // not running.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            return ClientResult{.outcome = ClientResult::Outcome::notRunning, .answer = {}, .error = {}};
        }
        return failed(path + ": " + std::strerror(errno));
    }
    const std::string line = formatRequest(request);
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::send(socket.get(), line.data() + sent, line.size() - sent, kSendFlags);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failed(std::string("send: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
    // One fixed end for the whole reply, so an answer that trickles in cannot extend the wait. The
    // time starts once the request is written.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string reply;
    char buffer[512];
    while (reply.find('\n') == std::string::npos && reply.size() <= kMaxReply) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return failed("Tavrin did not answer in time");
        }
        pollfd ready{socket.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return failed("Tavrin did not answer in time");
        }
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    const auto newline = reply.find('\n');
    const auto answer = parseReply(reply.substr(0, newline));
    if (!answer) {
        return failed("Tavrin gave an answer that is not one");
    }
    ClientResult result{.outcome = ClientResult::Outcome::answered, .answer = *answer, .error = {}};
    // Only here does the socket outlive the call; in the other cases the Descriptor closes it on
    // return.
    if (answer->ok && request.kind == Request::Kind::lease && request.lease == LeaseRequest::Kind::caller) {
        // Bytes read behind the reply line have already left the socket, so they go along with the
        // channel; they may hold the line that says the lease ended.
        result.channel = std::make_unique<HeldChannel>(
            socket.release(), newline == std::string::npos ? std::string() : reply.substr(newline + 1));
    }
    return result;
}

} // namespace tavrin::control
