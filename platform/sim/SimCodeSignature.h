#pragma once

#include "Tavrin/ports/CodeSignature.h"

#include <filesystem>

namespace tavrin::sim {

// The simulated build's signature: developer-signed unless tavrin-sim makes it ad-hoc or takes the information away.
class SimCodeSignature final : public CodeSignature {
public:
    explicit SimCodeSignature(std::filesystem::path stateDir);

    std::optional<std::uint32_t> signingFlags() override;

private:
    std::filesystem::path stateDir_;
};

} // namespace tavrin::sim
