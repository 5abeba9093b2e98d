#include "platform/linux/NetlinkThermalZoneEvents.h"

#include "platform/linux/ThermalNetlinkSocket.h"

#include <QSocketNotifier>

namespace tavrin {

class NetlinkThermalZoneEvents::Listening final : public Registration {
public:
    Listening(std::unique_ptr<ThermalNetlinkSocket> socket, std::function<void(Notice)> onNotice)
        : socket_(std::move(socket)), onNotice_(std::move(onNotice)), notifier_(socket_->fd(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { read(); });
    }

private:
    void read() {
        const ThermalNetlinkSocket::Drained drained = socket_->drain();
        if (drained.failure) {
            notifier_.setEnabled(false); // a failed socket would stay readable
            onNotice_(Notice{.lost = true, .reason = *drained.failure});
        } else if (drained.zonesChanged) {
            onNotice_(Notice{});
        }
    }

    std::unique_ptr<ThermalNetlinkSocket> socket_;
    std::function<void(Notice)> onNotice_;
    QSocketNotifier notifier_;
};

std::unique_ptr<Registration> NetlinkThermalZoneEvents::listen(std::function<void(Notice)> onNotice,
                                                               std::string& error) {
    std::unique_ptr<ThermalNetlinkSocket> socket = ThermalNetlinkSocket::open(error);
    if (!socket) {
        return nullptr;
    }
    return std::make_unique<Listening>(std::move(socket), std::move(onNotice));
}

} // namespace tavrin
