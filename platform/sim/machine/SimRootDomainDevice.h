#pragma once

#include "platform/sim/machine/SimIOReturn.h"
#include "platform/sim/machine/SimMachine.h"

#include <QJsonValue>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One idle-sleep (or other) power assertion held by a live process.
struct SimAssertion {
    std::uint32_t id = 0;
    long pid = 0;
    std::string type;
    std::uint32_t level = 0;
    std::string name;
};

// Keeps one assertion alive: an assertion file locked by its holder. The assertion ends when this object is
// destroyed or when the holding process dies, as an IOKit assertion does.
class SimAssertionHold {
public:
    SimAssertionHold() = default;
    SimAssertionHold(const SimAssertionHold&) = delete;
    SimAssertionHold& operator=(const SimAssertionHold&) = delete;
    SimAssertionHold(SimAssertionHold&& other) noexcept;
    SimAssertionHold& operator=(SimAssertionHold&& other) noexcept;
    ~SimAssertionHold();

    std::uint32_t id() const { return id_; }

private:
    friend class SimRootDomainDevice;
    void release();

    std::uint32_t id_ = 0;
    int fd_ = -1;
    std::string path_;
};

// The power-management root domain of the simulated MacBook: the lid-sleep override flag that outlives processes,
// the user-client calls that change it (method 12), idle-sleep assertions, registry properties, a call log and
// failure injection. Its flags live in the shared page "rootdomain.page" so that every process, including a signal
// handler of the application, reaches the same flag without locks; calls are logged to "calls.log".
class SimRootDomainDevice : public SimIOReturn {
public:
    // The user-client method that sets the lid-sleep override (scalar input 1) or clears it (0).
    static constexpr std::uint32_t overrideSelector = 12;

    // Operations whose next calls can be made to fail.
    enum class Failure { set, clear, assertion };

    // Maps the page (creating it on a fresh machine) and opens the call log. Null and a reason on failure.
    static std::unique_ptr<SimRootDomainDevice> open(std::shared_ptr<SimMachine> machine, std::string& error);
    SimRootDomainDevice(const SimRootDomainDevice&) = delete;
    SimRootDomainDevice& operator=(const SimRootDomainDevice&) = delete;
    ~SimRootDomainDevice();

    // --- Inputs (tavrin-sim, tests) ---
    void setServicePresent(bool present);
    void setOpenFails(bool fails);
    // The next count calls of that kind fail with kIOReturnError (0 cancels).
    void failNext(Failure kind, int count);
    // The next clear blocks for this many seconds before it answers (0 cancels).
    void setClearBlockSeconds(int seconds);
    // Back to a fresh machine: service present, nothing failing, override clear, empty call log. Live assertions
    // stay (they belong to their processes).
    SimStatus reset();
    // Registry properties of the root domain ("AppleClamshellState", sleep properties, ...), kept in
    // "rootdomain.json". A null value removes the property.
    SimStatus setProperty(const std::string& key, const QJsonValue& value);

    // --- Observables ---
    bool servicePresent() const;
    bool openFails() const;
    bool overrideSet() const;
    int pendingFailures(Failure kind) const;
    int clearBlockSeconds() const;
    std::vector<SimAssertion> assertions() const;
    std::vector<std::string> calls() const;
    std::optional<QJsonValue> property(const std::string& key) const;

    // --- The kernel side, used by the back end's ports ---
    // IOServiceOpen on the root domain: kIOReturnSuccess, or the code of an absent service or injected failure.
    std::int32_t openConnection();
    void closeConnection();
    // IOConnectCallScalarMethod with one input.
    std::int32_t callScalarMethod(std::uint32_t selector, std::uint64_t input);
    // IOPMAssertionCreateWithName; on success hold keeps the assertion.
    std::int32_t createAssertion(const std::string& type, std::uint32_t level, const std::string& name,
                                 SimAssertionHold& hold);
    std::int32_t releaseAssertion(SimAssertionHold& hold);

    // What a signal handler needs to make the scalar call: the mapped page and the call log's descriptor, both
    // valid for the life of this device.
    struct SignalTarget {
        void* page = nullptr;
        int logFd = -1;
    };
    SignalTarget signalTarget() const { return {page_.data(), logFd_}; }
    // The scalar call, async-signal-safe: atomics on the page, write() to the log, nanosleep for a blocking clear.
    // fromSignal marks the log line.
    static std::int32_t callScalarMethod(const SignalTarget& target, std::uint32_t selector, std::uint64_t input,
                                         bool fromSignal);

private:
    SimRootDomainDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page, int logFd);
    void log(const char* what, std::int32_t result, std::uint32_t id = 0) const;

    std::shared_ptr<SimMachine> machine_;
    SimSharedPage page_;
    int logFd_ = -1;
};

} // namespace tavrin
