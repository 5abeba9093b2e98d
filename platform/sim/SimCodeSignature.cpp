/*
 * Answers the signing-flags query by loading the agent launcher's state anew on each call and
 * keeping no copy of it.
 */
#include "platform/sim/SimCodeSignature.h"

#include "platform/sim/SimAgentLauncher.h"

namespace tavrin::sim {

namespace {
// kSecCodeSignatureRuntime, as a notarised Developer ID build carries it.
constexpr std::uint32_t kHardenedRuntime = 0x10000;
} // namespace

SimCodeSignature::SimCodeSignature(std::filesystem::path stateDir) : stateDir_(std::move(stateDir)) {}

std::optional<std::uint32_t> SimCodeSignature::signingFlags() {
    const SimAgentLauncher::Loaded loaded = SimAgentLauncher(stateDir_).load();
    if (!loaded.state || !loaded.state->signatureAvailable) {
        // Unknown flags are nullopt, not 0, whether the state failed to load or holds no signature
        // information.
        return std::nullopt;
    }
    return loaded.state->adhoc ? (CodeSigningFlags::adhoc) : kHardenedRuntime;
}

} // namespace tavrin::sim
