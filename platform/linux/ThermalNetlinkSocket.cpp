#include "platform/linux/ThermalNetlinkSocket.h"

#include "platform/linux/ThermalNetlinkEvent.h"

#include <linux/thermal.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/socket.h>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tavrin {

void ThermalNetlinkSocket::Free::operator()(nl_sock* socket) const {
    nl_socket_free(socket); // closes the descriptor too
}

ThermalNetlinkSocket::ThermalNetlinkSocket(std::unique_ptr<nl_sock, Free> socket, std::uint16_t familyId)
    : socket_(std::move(socket)), familyId_(familyId) {}

ThermalNetlinkSocket::~ThermalNetlinkSocket() = default;

std::unique_ptr<ThermalNetlinkSocket> ThermalNetlinkSocket::open(std::string& error) {
    std::unique_ptr<nl_sock, Free> socket(nl_socket_alloc());
    if (!socket) {
        error = "no memory for a netlink socket";
        return nullptr;
    }
    if (const int e = genl_connect(socket.get()); e < 0) {
        error = std::string("generic netlink: ") + nl_geterror(e);
        return nullptr;
    }
    // The family lookups are answered by the kernel at once, on this thread.
    const int family = genl_ctrl_resolve(socket.get(), THERMAL_GENL_FAMILY_NAME);
    if (family < 0) {
        error = std::string("no thermal netlink family: ") + nl_geterror(family);
        return nullptr;
    }
    const int group = genl_ctrl_resolve_grp(socket.get(), THERMAL_GENL_FAMILY_NAME, THERMAL_GENL_EVENT_GROUP_NAME);
    if (group < 0) {
        error = std::string("no thermal event group: ") + nl_geterror(group);
        return nullptr;
    }
    if (const int e = nl_socket_add_membership(socket.get(), group); e < 0) {
        error = std::string("joining the thermal event group: ") + nl_geterror(e);
        return nullptr;
    }
    if (const int e = nl_socket_set_nonblocking(socket.get()); e < 0) {
        error = std::string("netlink socket: ") + nl_geterror(e);
        return nullptr;
    }
    return std::unique_ptr<ThermalNetlinkSocket>(
        new ThermalNetlinkSocket(std::move(socket), static_cast<std::uint16_t>(family)));
}

int ThermalNetlinkSocket::fd() const {
    return nl_socket_get_fd(socket_.get());
}

ThermalNetlinkSocket::Drained ThermalNetlinkSocket::drain() {
    Drained drained;
    // Larger than any message the kernel's thermal family sends (one page at most).
    alignas(std::uint32_t) std::array<std::uint8_t, 16384> buffer;
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return drained;
            }
            if (errno == ENOBUFS) {
                drained.zonesChanged = true; // notices were dropped: whatever they said, read the zones again
                continue;
            }
            drained.failure = std::string("reading thermal events: ") + std::strerror(errno);
            return drained;
        }
        if (from.nl_family != AF_NETLINK || from.nl_pid != 0) {
            continue; // not the kernel
        }
        if (static_cast<std::size_t>(n) > buffer.size()) {
            drained.zonesChanged = true; // cut short: its kind may be lost, so count it
            continue;
        }
        for (const ThermalNetlinkEvent& event :
             ThermalNetlinkEvent::parse(std::span(buffer.data(), static_cast<std::size_t>(n)), familyId_)) {
            drained.zonesChanged = drained.zonesChanged || event.concernsZones();
        }
    }
}

} // namespace tavrin
