#pragma once

#include "Tavrin/ports/LidSleepOverride.h"
#include "platform/macshaped/RootDomain.h"

#include <cstdint>

#include <memory>
#include <optional>

namespace tavrin {

// The lid-sleep override as the Mac's power-management root domain offers it: a user-client connection to
// "IOPMrootDomain" and its method 12 with one scalar (1 sets, 0 clears). The override is kernel state: it outlives
// the process, which is why a fresh-connection clear exists. rootDomain must outlive this object unless it is shared
// with it.
class RootDomainLidSleepOverride final : public LidSleepOverride {
public:
    static constexpr const char* kServiceClass = "IOPMrootDomain";
    static constexpr std::uint32_t kUserClientType = 0;
    static constexpr std::uint32_t kSetOverrideSelector = 12;

    explicit RootDomainLidSleepOverride(RootDomain& rootDomain) : rootDomain_(rootDomain) {}
    // Shares the ownership of rootDomain with the other ports built on it.
    explicit RootDomainLidSleepOverride(std::shared_ptr<RootDomain> rootDomain)
        : owner_(rootDomain), rootDomain_(*rootDomain) {}
    ~RootDomainLidSleepOverride() override;

    bool open() override;
    void close() override;
    bool set() override;
    bool clear() override;
    bool clearAfresh() override;
    bool isSet() const override { return isSet_; }
    SignalSafeOverrideClear signalSafeClear() const override;
    std::uint64_t signalSafeHandle() const override { return connection_; }

    IoService root() const { return root_; }
    IoConnect connection() const { return connection_; }

private:
    struct Opened {
        IoService root = 0;
        IoConnect connection = 0;
    };
    // Matches the root domain and opens a user client on it; nothing is left held when it fails.
    std::optional<Opened> openConnection();
    KernReturn callOverride(IoConnect connection, std::uint64_t value);

    std::shared_ptr<RootDomain> owner_;
    RootDomain& rootDomain_;
    IoService root_ = 0;
    IoConnect connection_ = 0;
    bool isSet_ = false;
};

} // namespace tavrin
