#pragma once

#include "Tavrin/ports/IdleSleepBlock.h"

#include "platform/linux/LogindInhibitor.h"
#include "platform/linux/LogindLockStanding.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tavrin {

class ReconnectingBus;

// The idle-sleep block as a logind inhibitor lock "idle:sleep" in block mode, held by its descriptor; it ends when
// the descriptor closes (here, or by the kernel when the process dies). Main thread.
class LogindIdleSleepBlock final : public IdleSleepBlock {
public:
    static constexpr const char* kWhat = "idle:sleep";
    static constexpr const char* kWhy = "Keeping the laptop awake while armed";

    LogindIdleSleepBlock(std::shared_ptr<ReconnectingBus> systemBus, std::function<void(std::string_view)> log);
    ~LogindIdleSleepBlock() override;

    bool hold() override;
    void release() override;
    bool isHeld() const override { return fd_ >= 0; }

    // While held: stood when logind lists it, else taken again (the old descriptor goes once the new one is held).
    LogindLockStanding::Reclaim reclaim(const std::vector<LogindInhibitor::Holder>& listed, std::string& error);

private:
    std::shared_ptr<ReconnectingBus> bus_;
    std::function<void(std::string_view)> log_;
    int fd_ = -1;
};

} // namespace tavrin
