#pragma once

#include "Tavrin/ports/CodeSignature.h"

namespace tavrin {

// Linux builds carry no code signature: there are no signing flags, so a build is never taken for an ad-hoc signed
// one and its watchdog agent is registered.
class UnsignedCodeSignature final : public CodeSignature {
public:
    std::optional<std::uint32_t> signingFlags() override { return std::nullopt; }
};

} // namespace tavrin
