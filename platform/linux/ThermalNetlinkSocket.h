#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct nl_sock;

namespace tavrin {

// A generic netlink socket that has joined the kernel's thermal "event" multicast group (Linux 5.10 and later).
// Non-blocking and close-on-exec; the owner watches fd() and calls drain() when it is readable.
class ThermalNetlinkSocket {
public:
    // None, with a reason, where the kernel has no thermal family, refuses the group or the socket cannot be made.
    static std::unique_ptr<ThermalNetlinkSocket> open(std::string& error);
    ~ThermalNetlinkSocket();
    ThermalNetlinkSocket(const ThermalNetlinkSocket&) = delete;
    ThermalNetlinkSocket& operator=(const ThermalNetlinkSocket&) = delete;

    int fd() const;

    struct Drained {
        // A notice about a zone or its trip points arrived, or notices were lost (the receive queue overflowed).
        bool zonesChanged = false;
        // The socket failed; nothing more will be heard from it.
        std::optional<std::string> failure;
    };
    // Reads every datagram waiting, without blocking. Only the kernel's own messages count.
    Drained drain();

private:
    struct Free {
        void operator()(nl_sock* socket) const;
    };

    ThermalNetlinkSocket(std::unique_ptr<nl_sock, Free> socket, std::uint16_t familyId);

    std::unique_ptr<nl_sock, Free> socket_;
    std::uint16_t familyId_;
};

} // namespace tavrin
