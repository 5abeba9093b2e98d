#pragma once

#include "Tavrin/ports/LidSleepOverride.h"

#include <QDBusConnection>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The lid-sleep override as a logind inhibitor lock "handle-lid-switch" in block mode: set holds the descriptor,
// clear closes it. The descriptor number lives in process-wide storage so that the signal handlers can close it;
// the kernel closes it when the process dies, so no crash leaves the override set. Main thread.
class LogindLidSleepOverride final : public LidSleepOverride {
public:
    using LogFn = std::function<void(std::string_view)>;
    // Told after every change of the set state (the lid poll runs only while set).
    using SetObserver = std::function<void(bool set)>;

    static constexpr const char* kWhat = "handle-lid-switch";
    static constexpr const char* kWhy = "Keeping the laptop awake with the lid closed";

    // sessionId: the logind session to check (XDG_SESSION_ID); empty asks logind for the caller's own.
    LogindLidSleepOverride(QDBusConnection systemBus, std::string sessionId, LogFn log);
    ~LogindLidSleepOverride() override;

    void setObserver(SetObserver observer) { observer_ = std::move(observer); }

    bool open() override;
    void close() override {}
    bool set() override;
    bool clear() override;
    bool clearAfresh() override;
    bool isSet() const override;
    SignalSafeOverrideClear signalSafeClear() const override;
    std::uint64_t signalSafeHandle() const override { return 1; }
    std::string refusal() const override { return refusal_; }

    // Texts of the refusals, for the user.
    static std::string inactiveSessionRefusal();
    static std::string foreignHolderRefusal(const std::string& who, unsigned pid);

private:
    // The active state of our session; none when logind cannot say.
    std::optional<bool> sessionActive(std::string& error) const;
    bool refuse(std::string text);
    void log(std::string_view line) const;

    QDBusConnection bus_;
    std::string sessionId_;
    LogFn log_;
    SetObserver observer_;
    std::string refusal_;
};

} // namespace tavrin
