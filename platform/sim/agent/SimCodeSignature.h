#pragma once

#include "Tavrin/ports/CodeSignature.h"

#include <memory>

namespace tavrin {

class SimMachine;

// The simulated build's signature: developer-signed unless tavrin-sim makes it ad-hoc or takes the information away.
class SimCodeSignature final : public CodeSignature {
public:
    explicit SimCodeSignature(std::shared_ptr<SimMachine> machine);

    std::optional<std::uint32_t> signingFlags() override;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin
