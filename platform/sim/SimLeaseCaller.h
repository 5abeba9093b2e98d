#pragma once

#include "platform/sim/SimChannelServer.h"

#include "Tavrin/ports/LeaseRequest.h"

#include <memory>
#include <string>

namespace tavrin {

// A lease's caller on the channel (tavrin-sim run): it holds its connection open while its command runs, sends
// {"finished": status} when the command exits and is gone when the connection closes; {"ended": reason} tells it
// that its lease ended otherwise. Main thread.
class SimLeaseCaller final : public LeaseCaller {
public:
    explicit SimLeaseCaller(std::shared_ptr<SimChannelServer::HeldConnection> connection);
    ~SimLeaseCaller() override;

    std::string name() const override;
    void watch(Events events) override;
    void ended(const std::string& reason) override;

private:
    std::shared_ptr<SimChannelServer::HeldConnection> connection_;
};

} // namespace tavrin
