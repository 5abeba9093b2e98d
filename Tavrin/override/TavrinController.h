#pragma once

#include "Tavrin/ports/PowerAssertions.h"
#include "Tavrin/ports/RootDomain.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tavrin {

using LogFn = std::function<void(std::string_view)>;

// The only code that changes the machine's lid behaviour: sets and clears the root domain's lid-sleep override
// and, while armed, holds an idle-sleep assertion. A set or clear is confirmed only by a successful kernel call.
class TavrinController {
public:
    static constexpr const char* kServiceClass = "IOPMrootDomain";
    static constexpr std::uint32_t kUserClientType = 0;
    static constexpr std::uint32_t kSetOverrideSelector = 12;
    static constexpr const char* kAssertionType = "PreventUserIdleSystemSleep";
    static constexpr std::uint32_t kAssertionLevelOn = 255;
    static constexpr const char* kAssertionName = "Tavrin: keeping Mac awake";

    // Opens the root domain; none when it cannot be found or opened. Publishes the connection for the signal
    // handlers. The ports must outlive the controller.
    static std::unique_ptr<TavrinController> create(RootDomain& rootDomain, PowerAssertions& assertions);
    // Clears the override and releases everything.
    ~TavrinController();
    TavrinController(const TavrinController&) = delete;
    TavrinController& operator=(const TavrinController&) = delete;

    // Sets the override and makes sure the assertion is held; also re-sends the override while armed.
    bool enable();
    // Clears the override and releases the assertion (the assertion goes whatever the call returned).
    bool disable();

    // Clears the override through a one-off connection of its own; touches no controller.
    static bool clearWithFreshConnection(RootDomain& rootDomain);

    IoService root() const { return root_; }
    IoConnect connection() const { return connection_; }
    bool hasAssertion() const { return hasAssertion_; }
    PowerAssertionId assertionID() const { return assertionID_; }

private:
    TavrinController(RootDomain& rootDomain, PowerAssertions& assertions, IoService root, IoConnect connection);
    KernReturn callOverride(std::uint64_t value);

    RootDomain& rootDomain_;
    PowerAssertions& assertions_;
    IoService root_;
    IoConnect connection_;
    PowerAssertionId assertionID_ = 0;
    bool hasAssertion_ = false;
};

// The clear sequence of every disarm, retry and exit path: two tries on the controller, then a fresh connection.
// With no controller, only the fresh connection (and nothing logged).
bool clearOverrideWithFallback(TavrinController* controller, RootDomain& rootDomain, const LogFn& log);

} // namespace tavrin
