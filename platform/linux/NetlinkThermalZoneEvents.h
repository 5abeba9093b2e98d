#pragma once

#include "platform/linux/ThermalZoneEvents.h"

namespace tavrin {

// The kernel's thermal notices from its generic netlink "event" group, each registration on a socket of its own that
// a socket notifier watches on the main thread. Needs a Qt application object.
class NetlinkThermalZoneEvents final : public ThermalZoneEvents {
public:
    std::unique_ptr<Registration> listen(std::function<void(Notice)> onNotice, std::string& error) override;

private:
    class Listening;
};

} // namespace tavrin
