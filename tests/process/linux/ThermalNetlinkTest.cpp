#include "platform/linux/NetlinkThermalZoneEvents.h"
#include "platform/linux/SysfsThermalState.h"
#include "platform/linux/ThermalNetlinkSocket.h"

#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/socket.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace tavrin {
namespace {

// The thermal netlink family's id, or 0 where the kernel has none. Asked here by libnl itself, so that a fault in the
// code under test cannot pass for a kernel without one.
int thermalFamily() {
    std::unique_ptr<nl_sock, void (*)(nl_sock*)> socket(nl_socket_alloc(), nl_socket_free);
    if (!socket || genl_connect(socket.get()) != 0) {
        return 0;
    }
    const int family = genl_ctrl_resolve(socket.get(), "thermal");
    return family > 0 ? family : 0;
}

// Kernels before 5.10, or built without thermal netlink, have no family: there is nothing to join.
class ThermalNetlink : public ::testing::Test {
protected:
    void SetUp() override {
        if (thermalFamily() == 0) {
            GTEST_SKIP() << "the kernel has no thermal netlink family";
        }
    }
};

// The kernel of this machine: a user joins the thermal event group on a socket no command of a lease inherits.
TEST_F(ThermalNetlink, TheSocketJoinsTheEventGroupOnThisKernel) {
    std::string error;
    const auto socket = ThermalNetlinkSocket::open(error);
    ASSERT_TRUE(socket) << error;
    EXPECT_NE(::fcntl(socket->fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(socket->fd(), F_GETFL) & O_NONBLOCK, 0);
    const ThermalNetlinkSocket::Drained drained = socket->drain(); // returns with nothing waiting
    EXPECT_FALSE(drained.failure) << *drained.failure;
}

// Only the kernel speaks for its zones: a trip-up notice another process sends straight to the socket (which takes
// CAP_NET_ADMIN; the test runs as root for it) is not heard.
TEST_F(ThermalNetlink, ANoticeFromAnotherProcessIsNotHeard) {
    std::string error;
    const auto socket = ThermalNetlinkSocket::open(error);
    ASSERT_TRUE(socket) << error;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sending to another netlink socket takes CAP_NET_ADMIN";
    }
    sockaddr_nl self{};
    socklen_t length = sizeof self;
    ASSERT_EQ(::getsockname(socket->fd(), reinterpret_cast<sockaddr*>(&self), &length), 0);
    const int family = thermalFamily();
    ASSERT_GT(family, 0);

    const int sender = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    ASSERT_GE(sender, 0);
    struct {
        nlmsghdr header;
        genlmsghdr generic;
    } message{{sizeof message, static_cast<std::uint16_t>(family), 0, 0, 0}, {5 /* trip up */, 1, 0}};
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = self.nl_pid;
    ASSERT_EQ(::sendto(sender, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof message))
        << std::strerror(errno);
    ::close(sender);
    pollfd readable{socket->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10'000), 1); // it has arrived
    const ThermalNetlinkSocket::Drained drained = socket->drain();
    EXPECT_FALSE(drained.zonesChanged);
    EXPECT_FALSE(drained.failure);
}

// Joining takes no capability: as root, the child becomes nobody (uid and gid 65534) before it joins.
TEST_F(ThermalNetlink, AnUnprivilegedUserJoinsTheEventGroup) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(3);
        }
        std::string error;
        const auto socket = ThermalNetlinkSocket::open(error);
        if (!socket) {
            ::dprintf(2, "%s\n", error.c_str());
        }
        ::_exit(socket ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "as uid " << (::geteuid() == 0 ? 65534 : ::geteuid());
}

// Over the real notices, a fake tree's zones decide the poll: none where every level the safety acts on is a trip
// point, one where a serious level is derived from a critical trip.
TEST_F(ThermalNetlink, TheThermalStatePollsOnlyWhereItsZonesNeedIt) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> trips;
        bool polls;
    };
    const Case cases[] = {
        {"no zones", {}, false},
        {"passive and critical trips", {{"passive", "90000"}, {"critical", "105000"}}, false},
        {"a critical trip alone", {{"critical", "105000"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        if (!c.trips.empty()) {
            const auto zone = dir.path() / "thermal_zone0";
            std::filesystem::create_directories(zone);
            std::ofstream(zone / "temp") << "45000\n";
            for (std::size_t k = 0; k < c.trips.size(); ++k) {
                std::ofstream(zone / ("trip_point_" + std::to_string(k) + "_type")) << c.trips[k].first << "\n";
                std::ofstream(zone / ("trip_point_" + std::to_string(k) + "_temp")) << c.trips[k].second << "\n";
            }
        }
        testing::VirtualTime time;
        std::vector<std::string> logs;
        SysfsThermalState thermal(
            dir.path(), time, [&](const std::string& line) { logs.push_back(line); },
            std::make_unique<NetlinkThermalZoneEvents>());
        auto registration = thermal.observeChanges([](ThermalPressure) {});
        EXPECT_EQ(time.pendingTimers(), c.polls ? 1u : 0u);
        EXPECT_TRUE(logs.empty()) << logs.front();
        QCoreApplication::processEvents();
        registration.reset();
        EXPECT_EQ(time.pendingTimers(), 0u);
    }
}

} // namespace
} // namespace tavrin
