#pragma once

#include "Tavrin/ports/CodeSignature.h"

namespace tavrin::macos {

// The running program's own signature flags through the Security framework's code-signing services.
class SecCodeSignature final : public CodeSignature {
public:
    std::optional<std::uint32_t> signingFlags() override;
};

} // namespace tavrin::macos
