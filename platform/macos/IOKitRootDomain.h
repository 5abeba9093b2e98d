#pragma once

#include "platform/macshaped/RootDomain.h"

#include <functional>
#include <string_view>

namespace tavrin::macos {

// The root domain through IOKit: the registry, its user client and general-interest messages on the main run loop
// (Qt's Cocoa event loop runs it).
class IOKitRootDomain final : public RootDomain {
public:
    explicit IOKitRootDomain(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

    IoService matchingService(const char* className) override;
    KernReturn open(IoService service, std::uint32_t type, IoConnect& connection) override;
    KernReturn callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                std::uint32_t inputCount) override;
    void close(IoConnect connection) override;
    void release(IoService service) override;
    void retain(IoService service) override;
    SignalSafeScalarCall signalSafeScalarCall() const override;
    std::optional<RegistryValue> property(IoService service, const std::string& key) override;
    std::unique_ptr<InterestNotification> addGeneralInterest(IoService service,
                                                             std::function<void(std::uint32_t)> handler) override;

private:
    std::function<void(std::string_view)> log_;
};

} // namespace tavrin::macos
