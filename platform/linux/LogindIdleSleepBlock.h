#pragma once

#include "Tavrin/ports/IdleSleepBlock.h"

#include <QDBusConnection>

#include <functional>
#include <string_view>

namespace tavrin {

// The idle-sleep block as a logind inhibitor lock "idle:sleep" in block mode, held by its descriptor; it ends when
// the descriptor closes (here, or by the kernel when the process dies). Main thread.
class LogindIdleSleepBlock final : public IdleSleepBlock {
public:
    static constexpr const char* kWhat = "idle:sleep";
    static constexpr const char* kWhy = "Keeping the laptop awake while armed";

    LogindIdleSleepBlock(QDBusConnection systemBus, std::function<void(std::string_view)> log);
    ~LogindIdleSleepBlock() override;

    bool hold() override;
    void release() override;
    bool isHeld() const override { return fd_ >= 0; }

private:
    QDBusConnection bus_;
    std::function<void(std::string_view)> log_;
    int fd_ = -1;
};

} // namespace tavrin
