#pragma once

#include "Tavrin/ports/LidSleepOverride.h"
#include "Tavrin/ports/Scheduler.h"

#include "platform/linux/LogindLockStanding.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QDBusServiceWatcher;

namespace tavrin {

class LogindIdleSleepBlock;
class ReconnectingBus;

// The lid-sleep override as a logind inhibitor lock "handle-lid-switch" in block mode: set holds the descriptor,
// clear closes it. The descriptor number lives in process-wide storage so that the signal handlers can close it;
// the kernel closes it when the process dies, so no crash leaves the override set.
// While set, it watches what makes logind stop honouring the lock (the session's Active property, logind leaving or
// restarting, the system bus going away) and reports the standing (LogindLockStanding decides); the companion idle
// block is checked and taken again with it. Main thread.
class LogindLidSleepOverride final : public LidSleepOverride {
public:
    using LogFn = std::function<void(std::string_view)>;
    // Told after every change of the set state (the lid poll runs only while set).
    using SetObserver = std::function<void(bool set)>;

    static constexpr const char* kWhat = "handle-lid-switch";
    static constexpr const char* kWhy = "Keeping the laptop awake with the lid closed";

    // sessionId: the logind session to check (XDG_SESSION_ID); empty asks logind for the caller's own. Without a
    // scheduler nothing is watched after the lock is taken.
    LogindLidSleepOverride(std::shared_ptr<ReconnectingBus> systemBus, std::string sessionId, Scheduler* scheduler,
                           LogFn log);
    ~LogindLidSleepOverride() override;

    void setObserver(SetObserver observer) { observer_ = std::move(observer); }
    // The idle block to check and take again together with the lid lock; it must outlive every event of this object.
    void setCompanion(LogindIdleSleepBlock* idleSleepBlock) { companion_ = idleSleepBlock; }

    bool open() override;
    void close() override {}
    bool set() override;
    bool clear() override;
    bool clearAfresh() override;
    bool isSet() const override;
    SignalSafeOverrideClear signalSafeClear() const override;
    std::uint64_t signalSafeHandle() const override { return 1; }
    std::string refusal() const override { return refusal_; }
    std::unique_ptr<Registration> observeStanding(std::function<void(const OverrideStanding&)> handler) override;

    // Texts of the refusals, for the user.
    static std::string inactiveSessionRefusal();
    static std::string foreignHolderRefusal(const std::string& who, unsigned pid);

private:
    struct Watch;
    class StandingRegistration;

    // The session's object path; empty when logind cannot say.
    QString sessionPath(std::string& error) const;
    // The active state of our session; none when logind cannot say.
    std::optional<bool> sessionActive(std::string& error) const;
    std::optional<bool> sessionActiveAt(const QString& path, std::string& error) const;
    bool refuse(std::string text);
    LogindLockStanding::Reclaim reclaim(std::string& error);
    // path: the session's, as set() found it (empty with pathError when it could not).
    void startWatching(const QString& path, const std::string& pathError);
    void stopWatching();
    void report(const OverrideStanding& standing);
    void log(std::string_view line) const;

    std::shared_ptr<ReconnectingBus> bus_;
    std::string sessionId_;
    Scheduler* scheduler_;
    LogFn log_;
    SetObserver observer_;
    LogindIdleSleepBlock* companion_ = nullptr;
    std::string refusal_;
    std::shared_ptr<std::function<void(const OverrideStanding&)>> standingHandler_;
    std::unique_ptr<LogindLockStanding> standing_;
    std::unique_ptr<Watch> watch_;
};

} // namespace tavrin
