#pragma once

#include "platform/macos/control/ControlProtocol.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>

namespace tavrin::control {

// The connection of a granted "run" request, kept open after its reply: it is the lease, and closing it ends it.
class HeldChannel {
public:
    // Owns fd; pending is what arrived after the reply line.
    HeldChannel(int fd, std::string pending) : fd_(fd), pending_(std::move(pending)) {}
    HeldChannel(const HeldChannel&) = delete;
    HeldChannel& operator=(const HeldChannel&) = delete;
    ~HeldChannel();

    int descriptor() const { return fd_; }
    // The application's lines read so far and not yet taken.
    std::string& pending() { return pending_; }

private:
    int fd_;
    std::string pending_;
};

// What a request to the running application came to.
struct ClientResult {
    enum class Outcome { answered, notRunning, failed };
    Outcome outcome = Outcome::failed;
    AutomationAnswer answer; // when answered
    std::string error;       // when failed
    // A granted "run" request's connection; null otherwise.
    std::unique_ptr<HeldChannel> channel = nullptr;
};

// The channel's private folder: "control" in the per-user support directory (~/Library/Application Support/Tavrin
// on the Mac). Only computed, never made.
std::filesystem::path socketFolder();

// Sends one request over the socket in folder and waits up to timeout for the reply; a granted "run" request
// keeps its connection in the result. A folder that is not the user's own private one is refused without
// connecting.
ClientResult sendRequest(const std::filesystem::path& folder, const Request& request,
                         std::chrono::milliseconds timeout);

// Whether the path is a real folder (not a link) of this user that no one else may enter (mode 0700 or
// stricter).
bool isPrivateFolder(const std::filesystem::path& folder);

// A write to a peer that went away fails with EPIPE instead of ending the process: SO_NOSIGPIPE on the socket
// where the system has it (the Mac), MSG_NOSIGNAL on each send elsewhere.
void noSigPipe(int socket);
#ifdef MSG_NOSIGNAL
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#else
inline constexpr int kSendFlags = 0;
#endif

} // namespace tavrin::control
