#pragma once

#include "platform/sim/SimBackEnd.h"
#include "platform/sim/machine/SimRootDomainDevice.h"

#include "platform/macshaped/RootDomain.h"

#include <map>
#include <memory>
#include <set>

namespace tavrin {

// The RootDomain port on the simulated root domain. Connections are this process's, as Mach ports are: each is
// registered in a fixed process-wide table so that signalSafeScalarCall() reaches the shared page with nothing but
// the connection number. Main thread only, except the signal-safe call.
class SimRootDomain final : public RootDomain {
public:
    SimRootDomain(const SimBackEnd& backEnd, std::shared_ptr<SimRootDomainDevice> device);
    ~SimRootDomain() override;

    IoService matchingService(const char* className) override;
    KernReturn open(IoService service, std::uint32_t type, IoConnect& connection) override;
    KernReturn callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                std::uint32_t inputCount) override;
    void close(IoConnect connection) override;
    void release(IoService service) override;
    SignalSafeScalarCall signalSafeScalarCall() const override;
    void retain(IoService service) override;
    std::optional<RegistryValue> property(IoService service, const std::string& key) override;
    std::unique_ptr<InterestNotification> addGeneralInterest(IoService service,
                                                             std::function<void(std::uint32_t)> handler) override;

    // The scalar call on a connection of this process, async-signal-safe.
    static KernReturn signalSafeCall(IoConnect connection, std::uint32_t selector, std::uint64_t input);
    // Converts a stored registry property to the port's value.
    static RegistryValue registryValue(const QJsonValue& value);

private:
    SimBackEnd backEnd_;
    std::shared_ptr<SimRootDomainDevice> device_;
    std::map<IoService, int> serviceReferences_;
    std::set<IoConnect> connections_;
};

} // namespace tavrin
