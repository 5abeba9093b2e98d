#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace tavrin::testing {

// A private virtual X server (Xvfb, 1280x800 unless told, 24 bits) on a display number it picks itself among the free
// ones, so that tests running in parallel never share a screen. Stopped when destroyed.
class XvfbServer {
public:
    // The server's path on PATH, none when Xvfb is not installed.
    static std::optional<std::string> executable();

    // Starts the server with one screen of the size ("WIDTHxHEIGHT") and waits until it accepts clients; display() is
    // empty when that failed (see error()). The root window is black, or white when asked (a desktop that black
    // pixels of a window stand out on).
    explicit XvfbServer(const std::string& size = "1280x800", bool whiteRoot = false);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// Runs a command line through /bin/sh and returns its exit code and standard output (standard error is dropped).
struct CommandResult {
    int code = -1;
    std::string out;
};
CommandResult runCommand(const std::string& commandLine);

} // namespace tavrin::testing
